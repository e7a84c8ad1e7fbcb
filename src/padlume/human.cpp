#include "padlume/human.h"
