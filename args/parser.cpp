#include "args/parser.h"
