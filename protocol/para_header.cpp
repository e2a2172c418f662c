#include "protocol/para_header.h"

char info_version_pc[50];
char editor[50];
char serial[50];
char date[11];
