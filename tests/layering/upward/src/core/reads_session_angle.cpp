// A core source that reaches up into the services layer with angle
// brackets: the include check must refuse it as well. Never compiled.
#include <services/session.h>
