#pragma once

#include <string>

// Text is Unicode held as UTF-8. Every Text the program makes is valid UTF-8:
// pages are decoded into it on arrival, and it is encoded again only when it
// is written out. A line break inside it is the single character LF.
using Text = std::string;
