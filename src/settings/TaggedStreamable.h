// Reading tagged objects back: the class tag, then the binary form of a new object of
// that class (1 image description, 2 correction record, 3 point curve).
#pragma once

class CStream;
class CStreamable;

// A new object that the caller owns, or null for any other tag (after reading only the
// tag) and for an object whose binary form is damaged.
CStreamable* ReadTaggedStreamable(CStream* stream);
