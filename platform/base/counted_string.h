// SPDX-License-Identifier: MIT
// CountedString<N>: a text of at most N characters (1 to 255), kept in fixed
// memory as a length byte and the characters; the program's texts are all
// held this way.
//
// Assigning or appending a longer text keeps the first N characters: the
// capacities are part of the program's behaviour. Positions count from 1, and
// searching for the empty text yields position 1.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

template <std::size_t N>
struct CountedString {
  static_assert(N >= 1 && N <= 255, "a counted string holds 1 to 255 characters");
  static constexpr int capacity = static_cast<int>(N);

  constexpr CountedString() = default;
  constexpr CountedString(std::string_view text) { Assign(text); }
  constexpr CountedString(const char* text) { Assign(std::string_view(text)); }
  template <std::size_t M>
  constexpr CountedString(const CountedString<M>& other) {
    Assign(other.View());
  }

  constexpr CountedString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  constexpr CountedString& operator=(const char* text) {
    Assign(std::string_view(text));
    return *this;
  }
  template <std::size_t M>
  constexpr CountedString& operator=(const CountedString<M>& other) {
    Assign(other.View());
    return *this;
  }

  constexpr int Length() const { return length; }
  constexpr bool Empty() const { return length == 0; }
  constexpr std::string_view View() const { return {characters.data(), length}; }

  // The character at a 1-based position.
  constexpr char At(int position) const {
    assert(position >= 1 && position <= length && "position outside the text");
    return characters[static_cast<std::size_t>(position - 1)];
  }
  constexpr std::uint8_t CodeAt(int position) const { return static_cast<std::uint8_t>(At(position)); }
  constexpr void SetAt(int position, char character) {
    assert(position >= 1 && position <= length && "position outside the text");
    characters[static_cast<std::size_t>(position - 1)] = character;
  }

  constexpr void Append(std::string_view text) {
    std::size_t room = N - length;
    std::size_t taken = text.size() < room ? text.size() : room;
    for (std::size_t i = 0; i < taken; ++i) characters[length + i] = text[i];
    length = static_cast<std::uint8_t>(length + taken);
  }
  constexpr void Append(char character) {
    if (length < N) characters[length++] = character;
  }
  template <std::size_t M>
  constexpr void Append(const CountedString<M>& other) {
    Append(other.View());
  }

  // 1-based position of the first occurrence, 0 when there is none.
  constexpr int Find(char character) const {
    std::size_t found = View().find(character);
    return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
  }
  constexpr int FindLast(char character) const {
    std::size_t found = View().rfind(character);
    return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
  }

  // Removes count characters from a 1-based position; what lies outside the
  // text is ignored.
  constexpr void Delete(int position, int count) {
    if (position < 1 || position > length || count <= 0) return;
    int last = position - 1 + count;
    if (last > length) last = length;
    int kept = length - last;
    for (int i = 0; i < kept; ++i)
      characters[static_cast<std::size_t>(position - 1 + i)] = characters[static_cast<std::size_t>(last + i)];
    length = static_cast<std::uint8_t>(position - 1 + kept);
  }
  constexpr void Truncate(int newLength) {
    if (newLength >= 0 && newLength < length) length = static_cast<std::uint8_t>(newLength);
  }

  constexpr bool operator==(std::string_view text) const { return View() == text; }

  std::uint8_t length = 0;
  std::array<char, N> characters{};

 private:
  constexpr void Assign(std::string_view text) {
    length = 0;
    Append(text);
  }
};
