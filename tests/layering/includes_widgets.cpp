// Compiled with a back-end layer's settings by the layering test: it must not build.
#include <QtWidgets/QWidget>

int layering_probe() { return 0; }
