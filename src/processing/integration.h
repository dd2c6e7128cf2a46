#pragma once
// The time-integration module; the integrator lives in integrator.h.
#include "processing/integrator.h"
