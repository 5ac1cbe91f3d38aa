# Time-outs of the console runs that take longer than the others: minutes of virtual recording
# at the console take several minutes of host time under AddressSanitizer on a loaded machine.
set_tests_properties("SimCardvLoop.TwentyMinutesOnAFullCardKeepTheCardWithinItsRoom" PROPERTIES TIMEOUT 1500)
set_tests_properties("SimCardvEvent.LockedClipsOutliveTheCardFullRotation" PROPERTIES TIMEOUT 900)
set_tests_properties("SimCardvEvent.AShockInLockFileModeLocksTheClipItHitAndTheOneBefore" PROPERTIES TIMEOUT 900)
set_tests_properties("SimCardvLoop.AFullCardLosesItsOldestUnlockedClipsAndRecordingGoesOn" PROPERTIES TIMEOUT 900)
set_tests_properties("SimCardvLoop.AChargerAndACardRecordOneMinuteClipsOneAfterAnother" PROPERTIES TIMEOUT 900)
# each boots the camera again after a power cut in a recording and waits out the rebuild
set_tests_properties("SimCardvStart.EveryClipAPowerCutInterruptedIsRecoveredAtTheNextStart" PROPERTIES TIMEOUT 900)
set_tests_properties("SimCardvStart.ACutClipThatCannotBeRebuiltIsDeletedAndItsIndexReleased" PROPERTIES TIMEOUT 900)
# the 3A on the booted camera: half a minute of virtual time with the sensor streaming
set_tests_properties("SimAaa.TheBootedCamerasWhiteBalanceFollowsTheColourOfTheLight" PROPERTIES TIMEOUT 900)
set_tests_properties("SimAaa.TheBootedCamerasExposureSettlesOnTheGreyChartAndFollowsTheLight" PROPERTIES TIMEOUT 900)
# three cameras at once, each recording three clips of the window scene
set_tests_properties("SimVideoHdr.TheHdrResolutionMixesTheSecondExposureAsTheShellsMixerSays" PROPERTIES TIMEOUT 900)
