// The client's body arrives with the task-server client work; until then the
// library only fixes its name, header and export settings.
#include "TesselInterface.h"
