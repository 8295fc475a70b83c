// The engine's message table. Errors are raised with these texts by name; entry 1 is the version text.
#pragma once

#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

enum class TLbMessage {
    Version,              // "2.07"
    BufferNotAssigned,    // "Buffer not assigned"
    NoNumber,             // "No Number"
    SubtractionError,     // "Subtraction error"
    DivisionByZero,       // "Division by zero"
    QuotientProcessError, // "Quotient process error"
    FactorIsZero,         // "Factor is zero"
    InvalidAsymmetricKey, // "Invalid Asymmetric Key"
    InvalidDSAKey,        // "Invalid DSA Key"
    DSAPQGFailure,        // "DSA PQG parameter failure"
    DSAXYFailure,         // "DSA XY parameter failure"
    DSASignatureRZero,    // "DSA Signature R is zero"
    DSASignatureSZero,    // "DSA Signature S is zero"
    DSASignatureFailure,  // "DSA Signature failure"
};

const char* LbMessageText(TLbMessage message);

// Raises the general exception type with the message's text.
[[noreturn]] void RaiseLbError(TLbMessage message);

// The drivers' one message, raised with ECipherException.
inline constexpr const char* SInvalidFileFormat = "Invalid file format";
// The Base64 stream decoder's message, raised with the general exception type.
inline constexpr const char* SInvalidBase64Character = "Invalid Base64 Character";

} // namespace ruririvuda
