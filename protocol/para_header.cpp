/*
 * The header's text fields; SetHeaderText cuts each text to fit.
 */
#include "protocol/para_header.h"

char info_version_pc[100];
char editor[52];
char serial[52];
char date[12];
