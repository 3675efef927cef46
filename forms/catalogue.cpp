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

// Fields 9 to 16 of the check-box forms; only the 10th and 11th differ between them.
FormDescription SpecialityForm(const screens::ScreenImage& image, uint8_t column10, uint8_t column11,
                               const char* file_name, PositionKind position) {
  auto fields = PersonalFields();
  fields.insert(fields.end(), {Text(25, 14, 54), Text(column10, 15, 79u - column10), Text(column11, 16, 52u - column11),
                               Digits(71, 16, 1), Text(38, 17, 41), Text(3, 18, 76), Text(3, 19, 76), Text(3, 20, 76)});
  return {&image, true, std::move(fields), file_name, position};
}

// Fields 9 to 18 of the distribution-site and headquarters forms.
FormDescription SiteForm(const screens::ScreenImage& image, const char* file_name, PositionKind position) {
  auto fields = PersonalFields();
  fields.insert(fields.end(),
                {Text(25, 14, 54), Text(14, 15, 65), Digits(16, 16, 2), Digits(19, 16, 2), Text(32, 16, 6),
                 Text(57, 16, 22), Text(38, 17, 41), Text(3, 18, 76), Text(3, 19, 76), Text(3, 20, 76)});
  return {&image, false, std::move(fields), file_name, position};
}

}  // namespace

const FormDescription& Description(PositionKind position) {
  static const FormDescription kForms[kPositionCount] = {
      SpecialityForm(screens::CoderFormScreen, 17, 27, "CODER.ANS", PositionKind::Coder),
      SpecialityForm(screens::WriterFormScreen, 23, 28, "WRITER.ANS", PositionKind::Writer),
      SpecialityForm(screens::ArtistFormScreen, 20, 30, "ARTIST.ANS", PositionKind::Artist),
      SpecialityForm(screens::CourierFormScreen, 18, 28, "COURIER.ANS", PositionKind::Courier),
      SiteForm(screens::DistSiteFormScreen, "DISTSITE.ANS", PositionKind::DistributionSite),
      SiteForm(screens::HeadquartersFormScreen, "HQ.ANS", PositionKind::Headquarters),
  };
  return kForms[static_cast<int>(position)];
}

}  // namespace forms
