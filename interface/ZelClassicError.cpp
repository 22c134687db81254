/*
 * The error text comes from the host's message for the code.
 */
#include "ZelClassicError.h"

#include "zelHost.h"

const char* ZelClassicError::what() const noexcept { return zelMessageError(code); }
