# Time-outs of the console runs that take longer than the others: twenty minutes of virtual
# recording at the console take several minutes of host time under AddressSanitizer.
set_tests_properties("SimCardvLoop.TwentyMinutesOnAFullCardKeepTheCardWithinItsRoom" PROPERTIES TIMEOUT 1200)
