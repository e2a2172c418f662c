#pragma once
// The names that the file dialogs remember between uses (RunFiles).
#include <string>

#include "protocol/run_files.h"

// Splits a chosen full name into the remembered folder and default name.
void RememberFileName(const std::string &fullName, SharedTextSetting &defaultName);
