// A listener told of every text lookup the program makes: a catalogue text by section and
// number, or a string-table text by number, and whether a text was found. None is set in a
// normal run; the program test sets one to prove that a run never misses a text.
#pragma once

enum class ETextLookup { eCatalogue, eString };

using TextLookupListener = void (*)(ETextLookup kind, int section, unsigned number, bool found);

void SetTextLookupListener(TextLookupListener listener);
// Tells the listener, when one is set. Any thread.
void ReportTextLookup(ETextLookup kind, int section, unsigned number, bool found);
