#include "args/choice.h"
