// Stand-ins for the system services that are not built yet. Each does only what its callers rely
// on; none reports a success it did not have. Every system service is built now (the device
// framework and the host agent live in system/dev and system/agent), so none is left here.
