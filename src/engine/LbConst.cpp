/*
 * Looks up engine messages by using the enumerator's value as the table index, and throws them as
 * exceptions.
 */
#include "engine/LbConst.h"

namespace ruririvuda {

namespace {
// Order must follow TLbMessage: InvalidDSAKey is 8, so its text is at index 8.
constexpr const char* kMessages[] = {
    "2.07",
    "Buffer not assigned",
    "No Number",
    "Subtraction error",
    "Division by zero",
    "Quotient process error",
    "Factor is zero",
    "Invalid Asymmetric Key",
    "Invalid DSA Key",
    "DSA PQG parameter failure",
    "DSA XY parameter failure",
    "DSA Signature R is zero",
    "DSA Signature S is zero",
    "DSA Signature failure",
};
// Stops the build if the counts differ, but cannot notice swapped texts.
static_assert(sizeof kMessages / sizeof kMessages[0] ==
              static_cast<int>(TLbMessage::DSASignatureFailure) + 1);
} // namespace

const char* LbMessageText(TLbMessage message) {
    return kMessages[static_cast<int>(message)];
}

void RaiseLbError(TLbMessage message) {
    throw Exception(LbMessageText(message));
}

} // namespace ruririvuda
