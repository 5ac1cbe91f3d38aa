#include "rec_fixture.h"
