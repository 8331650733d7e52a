#include "help/pager.h"
