#include "help/help_file.h"
