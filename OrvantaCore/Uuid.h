#pragma once

// A 128-bit identifier written in the canonical 8-4-4-4-12 hexadecimal form.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace orvanta {

class Uuid {
public:
    using Bytes = std::array<uint8_t, 16>;

    constexpr Uuid() = default;  // the nil identifier, all zero
    constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // Accepts the 36-character form in either case; anything else gives nothing.
    static std::optional<Uuid> parse(std::string_view text);

    // A random (version 4) identifier drawn from the caller's generator.
    template <class Generator>
    static Uuid random(Generator& generator)
    {
        std::uniform_int_distribution<uint32_t> byte(0, 255);
        Bytes bytes{};
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(byte(generator));
        }
        return versioned(bytes);
    }

    // A random identifier seeded from std::random_device.
    static Uuid random();

    // Canonical upper-case text, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string string() const;

    const Bytes& bytes() const { return bytes_; }

    auto operator<=>(const Uuid&) const = default;

private:
    static Uuid versioned(Bytes bytes);

    Bytes bytes_{};
};

}  // namespace orvanta

template <>
struct std::hash<orvanta::Uuid> {
    size_t operator()(const orvanta::Uuid& uuid) const noexcept;
};
