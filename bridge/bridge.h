// The C-callable bridge between the core and the platform layer. Requests and replies are
// NUL-terminated UTF-8 JSON texts; events reach the registered callback as JSON texts.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Answers one request; the reply is newly allocated and released with velk_cu_free.
// Null only when the reply cannot be allocated.
char* velk_cu_call(const char* request);
// Releases a reply of velk_cu_call; null is accepted.
void velk_cu_free(char* reply);
// Runs the platform layer's application loop on the calling (main) thread.
void velk_cu_run(void);
// Registers the function that receives every event; the text is lent for the call only.
void velk_cu_set_callback(void (*callback)(const char* event));

#ifdef __cplusplus
}
#endif
