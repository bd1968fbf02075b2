#include "db/ruve/ruve_retiming_4lut.h"

#include "db/ruve/ruve_retiming_unbuilt.h"

RUVE_RETIMING_DEFINE_UNBUILT_SLOTS(RUVE_RETIMING_4LUT)
RUVE_RETIMING_DEFINE_UNBUILT_INVERTER_SLOTS(RUVE_RETIMING_4LUT)
