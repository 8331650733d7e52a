#include "nls/environment.h"
