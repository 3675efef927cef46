// The six form pictures; what the form flow relies on in their cells is checked with
// every other slot in screens_test.
#include <gtest/gtest.h>

#include "forms/forms.h"
#include "screens/screens.h"

namespace {

using forms::PositionKind;

TEST(FormScreens, EachFormIsShownWithItsOwnPictureAndDeclaresItsFields) {
  struct Case {
    PositionKind position;
    int image;
    std::size_t fields;  // with check boxes 16, the two site forms 18
  };
  for (Case c : {Case{PositionKind::Coder, 5, 16}, Case{PositionKind::Writer, 6, 16}, Case{PositionKind::Artist, 7, 16},
                 Case{PositionKind::Courier, 8, 16}, Case{PositionKind::DistributionSite, 9, 18},
                 Case{PositionKind::Headquarters, 10, 18}}) {
    EXPECT_EQ(forms::Description(c.position).image, &screens::CatalogueImage(c.image)) << "image " << c.image;
    EXPECT_EQ(forms::Description(c.position).fields.size(), c.fields) << "image " << c.image;
  }
}

}  // namespace
