// Call log of the stand-ins that hold the place of modules not built yet. Each stand-in records its
// name (and up to three numbers), so tests can check the order of start-up, tick and shut-down.
// Main thread only. Once the log is full further calls are counted but not kept.
#pragma once

struct StandinCall {
    const char *name;  // a string literal
    double args[3];
    char text[48];  // a text argument, cut to 47 characters
};

void standin_called(const char *name);
void standin_called_args(const char *name, double a, double b = 0, double c = 0);
void standin_called_text(const char *name, const char *text);
void standin_called_text_args(const char *name, const char *text, double a, double b = 0, double c = 0);
void standin_log_clear();
int standin_log_count();
const StandinCall *standin_log_entry(int index);  // null out of range
