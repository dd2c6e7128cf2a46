// A core source that reaches up into the services layer: the include check
// must refuse it. Never compiled.
#include "services/session.h"
#include "shared/program/errors.h"
