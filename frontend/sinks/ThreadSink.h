// A message sink of the calling thread for the length of one scope: the
// front ends collect a read's messages this way, and give the thread back
// whatever sink its host had set before (a host may have its own).
#pragma once

#include <zelClassic/zelSink.h>

namespace zelclassic {

class ScopedThreadSink {
public:
    ScopedThreadSink(ZelMessageSink sink, void* context) {
        zelHostGetThreadMessageSink(&previous_, &previousContext_);
        zelHostSetThreadMessageSink(sink, context);
    }
    ~ScopedThreadSink() { zelHostSetThreadMessageSink(previous_, previousContext_); }
    ScopedThreadSink(const ScopedThreadSink&) = delete;
    ScopedThreadSink& operator=(const ScopedThreadSink&) = delete;

private:
    ZelMessageSink previous_ = nullptr;
    void* previousContext_ = nullptr;
};

}  // namespace zelclassic
