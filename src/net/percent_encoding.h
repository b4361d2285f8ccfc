#pragma once
// Percent-encoding of values in addresses and form bodies.

#include <string>
#include <string_view>

namespace brimvale {

// Every byte but the unreserved ones (A–Z a–z 0–9 - . _ ~) and those listed in
// keep becomes "%XX" with upper-case hex digits. A space is "%20", never "+".
std::string percentEncoded(std::string_view text, std::string_view keep = {});

}  // namespace brimvale
