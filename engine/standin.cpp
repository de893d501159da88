#include "engine/standin.h"

#include <cstdio>

enum { STANDIN_LOG_CAPACITY = 8192 };

static StandinCall standin_log[STANDIN_LOG_CAPACITY];
static int standin_count;

void standin_called_args(const char *name, double a, double b, double c) {
    if (standin_count < STANDIN_LOG_CAPACITY) standin_log[standin_count] = {name, {a, b, c}, ""};
    if (standin_count < 0x7FFFFFFF) standin_count++;
}

void standin_called_text(const char *name, const char *text) {
    if (standin_count < STANDIN_LOG_CAPACITY) {
        StandinCall &call = standin_log[standin_count];
        call = {name, {0, 0, 0}, ""};
        snprintf(call.text, sizeof call.text, "%s", text ? text : "");
    }
    if (standin_count < 0x7FFFFFFF) standin_count++;
}

void standin_called_text_args(const char *name, const char *text, double a, double b, double c) {
    if (standin_count < STANDIN_LOG_CAPACITY) {
        StandinCall &call = standin_log[standin_count];
        call = {name, {a, b, c}, ""};
        snprintf(call.text, sizeof call.text, "%s", text ? text : "");
    }
    if (standin_count < 0x7FFFFFFF) standin_count++;
}

void standin_called(const char *name) { standin_called_args(name, 0, 0, 0); }

void standin_log_clear() { standin_count = 0; }

int standin_log_count() { return standin_count; }

const StandinCall *standin_log_entry(int index) {
    if (index < 0 || index >= standin_count || index >= STANDIN_LOG_CAPACITY) return nullptr;
    return &standin_log[index];
}
