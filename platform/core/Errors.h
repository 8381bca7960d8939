// The exception base of the whole program.
#pragma once

#include <stdexcept>
#include <string>

// Base of every exception the program throws on purpose.
class EPlinderError : public std::runtime_error {
public:
    explicit EPlinderError(const std::string& message) : std::runtime_error(message) {}
};
