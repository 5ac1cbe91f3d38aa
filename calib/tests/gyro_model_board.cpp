// The board bring-up of the gyro model tests (its own file: the driver's information record and the
// calibration's share a name).
#include "core_fixture.h"
#include "mqueue/mqueue.h"
#include "peripheral/gyro.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"

namespace gyromodel {

bool board_up()
{
    irq_table_reset();
    vic_init();
    ktick::vic_enable(ktick::tick_line);
    gpio_init();
    return idc_init() == 0 && mq_mem_init() == 0;
}

bool gyro_install() { return gyro_board_install() == 0; }
void gyro_uninstall() { gyro_driver_install(nullptr); }

}  // namespace gyromodel
