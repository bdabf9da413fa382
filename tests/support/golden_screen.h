// Golden screens: an 80x25 picture of characters and attributes kept as a small text file,
// compared cell by cell so a failure names the first wrong cell of each row.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/virtual/virtual_machine.h"

namespace dkl::testing {

// An 80x25 picture: characters (code page 437) and attributes, row by row.
struct Picture {
  std::vector<std::string> characters;
  std::vector<std::vector<uint8_t>> attributes;
};

// The fixture: a legend line "attributes <letter> <hex> ...", then "characters" and 25 rows in
// UTF-8, then "attributes" and 25 rows of one legend letter per cell.
inline Picture LoadPicture(const std::string& path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << path;
  Picture picture;
  std::map<char, uint8_t> legend;
  std::string line;
  std::vector<std::string>* section = nullptr;
  std::vector<std::string> characters;
  std::vector<std::string> attributes;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("attributes ", 0) == 0) {
      std::istringstream fields(line.substr(11));
      char letter = 0;
      std::string hex;
      while (fields >> letter >> hex)
        legend[letter] = static_cast<uint8_t>(std::stoi(hex, nullptr, 16));
    } else if (line == "characters") {
      section = &characters;
    } else if (line == "attributes") {
      section = &attributes;
    } else if (section != nullptr) {
      section->push_back(line);
    }
  }
  for (const std::string& row : characters) {
    const auto bytes = Utf8ToCp437(row);
    EXPECT_TRUE(bytes.has_value()) << row;
    picture.characters.push_back(bytes.value_or(""));
  }
  for (const std::string& row : attributes) {
    std::vector<uint8_t> values;
    for (const char letter : row) {
      EXPECT_TRUE(legend.count(letter)) << "no legend for " << letter;
      values.push_back(legend[letter]);
    }
    picture.attributes.push_back(values);
  }
  EXPECT_EQ(picture.characters.size(), 25u);
  EXPECT_EQ(picture.attributes.size(), 25u);
  return picture;
}

// What the machine's screen shows now, as a picture to compare another screen with.
inline Picture PictureOf(const VirtualMachine& vm) {
  Picture picture;
  for (int row = 1; row <= 25; ++row) {
    std::string characters;
    std::vector<uint8_t> attributes;
    for (int column = 1; column <= 80; ++column) {
      characters += static_cast<char>(vm.CharAt(column, row));
      attributes.push_back(vm.AttributeAt(column, row));
    }
    picture.characters.push_back(characters);
    picture.attributes.push_back(attributes);
  }
  return picture;
}

// Compares row by row, so a failure names the first wrong cell of each row.
inline void ExpectSameScreen(const Picture& seen, const Picture& picture) {
  for (std::size_t row = 0; row < 25 && row < picture.characters.size(); ++row) {
    const std::string& chars = picture.characters[row];
    const std::vector<uint8_t>& attributes = picture.attributes[row];
    ASSERT_EQ(chars.size(), 80u) << "fixture row " << row + 1;
    ASSERT_EQ(attributes.size(), 80u) << "fixture row " << row + 1;
    for (std::size_t column = 0; column < 80; ++column) {
      const auto seen_char = static_cast<uint8_t>(seen.characters[row][column]);
      const uint8_t seen_attribute = seen.attributes[row][column];
      const auto expected_char = static_cast<uint8_t>(chars[column]);
      if (seen_char != expected_char || seen_attribute != attributes[column]) {
        ADD_FAILURE() << "cell (" << column + 1 << ", " << row + 1 << "): character "
                      << int{seen_char} << " attribute " << std::hex << int{seen_attribute}
                      << ", expected character " << std::dec << int{expected_char} << " attribute "
                      << std::hex << int{attributes[column]};
        break;
      }
    }
  }
}

inline void ExpectScreen(const VirtualMachine& vm, const Picture& picture) {
  ExpectSameScreen(PictureOf(vm), picture);
}

}  // namespace dkl::testing
