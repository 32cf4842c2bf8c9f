#pragma once

#include <span>

// One row of the default message table: a message id and its source text (UTF-8), translated in
// the context "defaultMessages" when it is registered.
struct ZtDefaultMessage {
    int id;
    const char* text;
};

// The rows in ascending order of id, each id once.
std::span<const ZtDefaultMessage> ZtDefaultMessages();

// Stores every row's translated text in the message server; called once at start-up, after the
// preferences are loaded and before the kernels exist. Registering again changes nothing.
void RegisterDefaultMessages();
