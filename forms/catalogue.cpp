#include <cstring>

#include "forms/forms.h"

namespace forms {

namespace {

FieldDeclaration Text(uint8_t column, uint8_t row, size_t length) { return {column, row, std::string(length, 'X')}; }
FieldDeclaration Digits(uint8_t column, uint8_t row, size_t length) { return {column, row, std::string(length, '9')}; }

// Fields 1 to 8: the personal and contact fields every form has.
std::vector<FieldDeclaration> PersonalFields() {
  return {Text(49, 6, 30),  Text(49, 7, 30),  Digits(49, 8, 2), Text(24, 10, 55),
          Text(20, 11, 27), Text(58, 11, 21), Text(19, 12, 17), Text(52, 12, 27)};
}

// Fields 9 to 16 of the check-box forms; only the 10th and 11th differ between them,
// each starting one blank after its label.
std::vector<FieldDeclaration> CheckBoxFields(const Position& position) {
  const auto column10 = static_cast<uint8_t>(3 + std::strlen(position.labels[0]) + 1);
  const auto column11 = static_cast<uint8_t>(3 + std::strlen(position.labels[1]) + 1);
  auto fields = PersonalFields();
  fields.insert(fields.end(), {Text(25, 14, 54), Text(column10, 15, 79u - column10), Text(column11, 16, 52u - column11),
                               Digits(71, 16, 1), Text(38, 17, 41), Text(3, 18, 76), Text(3, 19, 76), Text(3, 20, 76)});
  return fields;
}

// Fields 9 to 18 of the distribution-site and headquarters forms.
std::vector<FieldDeclaration> SiteFields() {
  auto fields = PersonalFields();
  fields.insert(fields.end(),
                {Text(25, 14, 54), Text(14, 15, 65), Digits(16, 16, 2), Digits(19, 16, 2), Text(32, 16, 6),
                 Text(57, 16, 22), Text(38, 17, 41), Text(3, 18, 76), Text(3, 19, 76), Text(3, 20, 76)});
  return fields;
}

}  // namespace

const FormDescription& Description(PositionKind position) {
  static const std::array<FormDescription, kPositionCount> kForms = [] {
    std::array<FormDescription, kPositionCount> forms;
    for (int i = 0; i < kPositionCount; ++i) {
      const Position& p = kPositions[i];
      forms[i] = {&screens::CatalogueImage(p.image), p.CheckBoxes(), p.CheckBoxes() ? CheckBoxFields(p) : SiteFields(),
                  p.file_name, p.kind};
    }
    return forms;
  }();
  return kForms[static_cast<int>(position)];
}

}  // namespace forms
