/*
 * Default threaded-walk handoff: Prepare copies the message into std::any, DeliverPrepared hands
 * that copy to Deliver.
 */
#include "engine/ScanSink.h"

std::any IScanSink::Prepare(const TEmailView& email, const TFoundLocation&) {
    return TEmail(email);
}

bool IScanSink::DeliverPrepared(std::any& prepared, const TFoundLocation& location) {
    // Throws std::bad_any_cast if an overridden Prepare stored something other than a TEmail.
    return Deliver(std::any_cast<const TEmail&>(prepared), location);
}
