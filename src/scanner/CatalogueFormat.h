// Formats a message catalogue text that carries printf-style integer conversions. The
// catalogue is a file outside the program, so its text is never handed to printf: only %d, %i,
// %u, %x and %X (with flags and a width) take the next value, "%%" is a percent sign, and any
// other conversion or one without a value left is copied as it stands.
#pragma once

#include <initializer_list>
#include <string>

std::string FormatCatalogueText(const std::string& format, std::initializer_list<long long> values);

// The catalogue message of a section, formatted with the values; empty without a factory.
std::string GetCatalogueMessage(short section, int number, std::initializer_list<long long> values = {});
// Shows the text in the factory's error box; nothing without a factory or for an empty text.
void ShowCatalogueText(const std::string& text);
