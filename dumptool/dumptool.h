// The card memory dump.
#pragma once

int RunDump(const char* title, const char* usage);
