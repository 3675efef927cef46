#include "toolkit/fields.h"

#include <algorithm>
#include <cstdio>

#include "platform/pc.h"
#include "platform/pc_keys.h"
#include "toolkit/screen.h"

namespace toolkit {

std::array<FieldRecord, kFieldSlots + 1> FieldTable;
uint8_t FieldCount;
uint8_t CurrentField;

namespace {

// The edit loop's state: the cursor in the field, the field's length, its text
// while edited, and whether the user changed it.
uint8_t FieldCursor;
uint8_t FieldLength;
std::string EditBuffer;
bool FieldModified;

void ShowFieldBuffer(uint8_t k);
void WriteField(uint8_t column, uint8_t row, const std::string& s, uint8_t foreground, uint8_t background);

constexpr size_t kMaxString = 255;
constexpr char kPlaceholder = static_cast<char>(Placeholder);

// Which way the editor last moved between fields, so that a field with nothing to
// edit is passed over in the same direction instead of being entered over and over.
int g_direction = 1;

// The mask character that rules position p (from 1), upper-cased; 0 where there is none.
uint8_t MaskAt(const FieldRecord& field, size_t p) {
  return p >= 1 && p <= field.mask.size() ? UpCase(static_cast<uint8_t>(field.mask[p - 1])) : 0;
}

bool IsYes(uint8_t c) { return c == 'Y' || c == 'y' || c == 'T' || c == 't'; }
bool IsNo(uint8_t c) { return c == 'N' || c == 'n' || c == 'F' || c == 'f'; }
bool IsDigitOrMinus(uint8_t c) { return c == '-' || (c >= '0' && c <= '9'); }

// How a mask character shows a buffer character.
uint8_t Shown(uint8_t mask, uint8_t c) {
  switch (mask) {
    case '!': return UpCase(c);
    case '9': return IsDigitOrMinus(c) ? c : Placeholder;
    case 'T': return IsYes(c) ? 'T' : IsNo(c) ? 'F' : Placeholder;
    case 'Y': return IsYes(c) ? 'Y' : IsNo(c) ? 'N' : Placeholder;
    default: return c;
  }
}

// Whether a mask character takes a typed character.
bool Accepts(uint8_t mask, uint8_t c) {
  switch (mask) {
    case '9': return IsDigitOrMinus(c);
    case 'T': return c == 'T' || c == 't' || c == 'F' || c == 'f';
    case 'Y': return IsYes(c) || IsNo(c);
    default: return true;
  }
}

std::string RightAligned(long long value, size_t width) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", value);
  std::string text(digits);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// An optional "-" and at least one digit, within the signed 32-bit range; anything else is 0.
int32_t ToNumber(const std::string& text) {
  size_t i = 0;
  bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  if (i == text.size()) return 0;
  long long value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return 0;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return 0;
  return static_cast<int32_t>(value);
}

void StoreField(const FieldRecord& field) {
  size_t first = EditBuffer.find_first_not_of(kPlaceholder);
  std::string text;
  if (first != std::string::npos) {
    size_t gap = EditBuffer.find(kPlaceholder, first);
    text = EditBuffer.substr(first, gap == std::string::npos ? std::string::npos : gap - first);
  }
  switch (field.type) {
    case 'S': *static_cast<std::string*>(field.variable) = EditBuffer; break;
    case 'I': *static_cast<int16_t*>(field.variable) = static_cast<int16_t>(ToNumber(text)); break;
    case 'W': *static_cast<uint16_t*>(field.variable) = static_cast<uint16_t>(ToNumber(text)); break;
    case 'L': *static_cast<int32_t*>(field.variable) = ToNumber(text); break;
    case 'Y': *static_cast<uint8_t*>(field.variable) = static_cast<uint8_t>(ToNumber(text)); break;
    case 'B':
      *static_cast<uint8_t*>(field.variable) = IsYes(UpCase(static_cast<uint8_t>(EditBuffer[0]))) ? 1 : 0;
      break;
    default: break;
  }
}

void MoveField(int delta) {
  CurrentField = static_cast<uint8_t>(CurrentField + delta);
  g_direction = delta;
}

void StepLeft() {
  FieldCursor = static_cast<uint8_t>(FieldCursor - 1);
  if (FieldCursor == 0) {
    FieldCursor = 255;
    MoveField(-1);
  }
}

// Past the last position goes on to the next field; counted wide, so that a field
// of 255 characters moves on too instead of wrapping back to its own start.
void StepRight() {
  if (FieldCursor + 1 > FieldLength) {
    FieldCursor = 1;
    MoveField(1);
  } else {
    FieldCursor = static_cast<uint8_t>(FieldCursor + 1);
  }
}

void DeleteStep() {
  FieldModified = true;
  EditBuffer.erase(FieldCursor - 1u, 1);
  EditBuffer.push_back(kPlaceholder);
}

void EnterCharacter(const FieldRecord& field, uint8_t c) {
  if (!Accepts(MaskAt(field, FieldCursor), c)) return;
  FieldModified = true;
  if (pc::KeyboardFlags() & pc::kInsert) {
    EditBuffer.insert(EditBuffer.begin() + (FieldCursor - 1), static_cast<char>(c));
    EditBuffer.pop_back();
  } else {
    EditBuffer[FieldCursor - 1u] = static_cast<char>(c);
  }
  StepRight();
}

void ActOnKey(const FieldRecord& field) {
  // The console's key read: an extended key has character 0 and its scan code.
  uint16_t key = pc::BiosReadKey();
  auto ch = static_cast<uint8_t>(key & 0xFF);
  if (ch == 0) {
    switch (static_cast<pc::Scan>(key >> 8)) {
      case pc::Scan::kShiftTab:
        MoveField(-1);
        FieldCursor = 1;
        break;
      case pc::Scan::kUp: MoveField(-1); break;
      case pc::Scan::kPgUp:
      case pc::Scan::kPgDn: CurrentField = 0; break;
      case pc::Scan::kLeft: StepLeft(); break;
      case pc::Scan::kRight: StepRight(); break;
      case pc::Scan::kDown: MoveField(1); break;
      case pc::Scan::kDel: DeleteStep(); break;
      default: break;
    }
    return;
  }
  switch (ch) {
    case pc::kBackspace:
      FieldCursor = static_cast<uint8_t>(FieldCursor - 1);
      if (FieldCursor == 0) {
        MoveField(-1);
        FieldCursor = 255;
      } else {
        DeleteStep();
      }
      break;
    case pc::kTab:
    case pc::kEnter:
      MoveField(1);
      FieldCursor = 1;
      break;
    case pc::kEscape:
      CurrentField = 0;
      FieldModified = false;
      break;
    default: EnterCharacter(field, ch); break;
  }
}

void LoadField(uint8_t k) {
  const FieldRecord& field = FieldTable[k];
  size_t width = field.mask.size();
  switch (field.type) {
    case 'S': EditBuffer = static_cast<const std::string*>(field.variable)->substr(0, kMaxString); break;
    case 'I': EditBuffer = RightAligned(*static_cast<const int16_t*>(field.variable), width); break;
    case 'W': EditBuffer = RightAligned(*static_cast<const uint16_t*>(field.variable), width); break;
    case 'L': EditBuffer = RightAligned(*static_cast<const int32_t*>(field.variable), width); break;
    case 'Y': EditBuffer = RightAligned(*static_cast<const uint8_t*>(field.variable), width); break;
    case 'B': EditBuffer = *static_cast<const uint8_t*>(field.variable) ? "T" : "F"; break;
    default: EditBuffer.clear(); break;  // no display text: the editor passes such a field by
  }
  ShowFieldBuffer(k);
}

void ShowFieldBuffer(uint8_t k) {
  const FieldRecord& field = FieldTable[k];
  for (size_t i = 0; i < EditBuffer.size(); ++i)
    EditBuffer[i] = static_cast<char>(Shown(MaskAt(field, i + 1), static_cast<uint8_t>(EditBuffer[i])));
  WriteField(field.column, field.row, EditBuffer, FieldForeground, FieldBackground);
}

void WriteField(uint8_t column, uint8_t row, const std::string& s, uint8_t foreground, uint8_t background) {
  WriteAt(column, row, static_cast<uint8_t>(16 * background + foreground), s);
}

void PlaceFieldCursor(uint8_t k, uint8_t p) {
  const FieldRecord& field = FieldTable[k];
  SetCursorPos(static_cast<uint8_t>(field.column + p - 1), field.row);
}

void EditField() {
  FieldModified = false;
  uint8_t k = CurrentField;
  const FieldRecord& field = FieldTable[k];
  LoadField(k);
  FieldLength = static_cast<uint8_t>(EditBuffer.size());
  if (FieldLength == 0) {
    MoveField(g_direction);
    return;
  }
  if (FieldCursor > FieldLength) FieldCursor = FieldLength;
  if (FieldCursor < 1) FieldCursor = 1;
  while (CurrentField == k && FieldCursor >= 1 && FieldCursor <= FieldLength) {
    ShowFieldBuffer(k);
    PlaceFieldCursor(k, FieldCursor);
    ActOnKey(field);
  }
  if (FieldModified) StoreField(field);
  LoadField(k);
  PlaceFieldCursor(k, static_cast<uint8_t>(FieldLength + 1));
}

}  // namespace

void InitFieldUnit() { FieldCount = 0; }

void DeclareField(uint8_t column, uint8_t row, void* variable, const std::string& mask, char type) {
  if (FieldCount == kFieldSlots) return;
  ++FieldCount;
  FieldRecord& field = FieldTable[FieldCount];
  field = {column, row, mask.substr(0, kMaxString), variable, static_cast<char>(UpCase(static_cast<uint8_t>(type)))};
  switch (field.type) {
    case 'S': {
      auto& value = *static_cast<std::string*>(variable);
      if (value.size() < field.mask.size()) value.append(field.mask.size() - value.size(), kPlaceholder);
      size_t length = std::min(value.size(), kMaxString);
      if (field.mask.size() < length) field.mask.append(length - field.mask.size(), kPlaceholder);
      break;
    }
    case 'I':
    case 'W':
    case 'L':
    case 'Y': field.mask.assign(field.mask.size(), '9'); break;
    case 'B':
      // Only an upper-case T or Y keeps its meaning here.
      if (field.mask.empty() || (field.mask[0] != 'T' && field.mask[0] != 'Y'))
        field.mask = "T";
      else
        field.mask.resize(1);
      break;
    default: break;
  }
}

void ClearFields() {
  for (int k = FieldCount; k >= 1; --k) FieldTable[static_cast<size_t>(k)] = FieldRecord{};
  FieldCount = 0;
}

void EditFields() {
  // Ctrl-Break must not end the program in the middle of a form; it arrives as code 3.
  bool break_check = pc::BreakCheck();
  pc::SetBreakCheck(false);
  // Pasted text types into fields and nowhere else: what is left of a paste that
  // runs past the last field is dropped by the next question's read.
  bool paste = pc::PasteAccepted();
  pc::AcceptPaste(true);
  for (int k = 1; k <= FieldCount; ++k) LoadField(static_cast<uint8_t>(k));
  CurrentField = 1;
  FieldCursor = 1;
  g_direction = 1;
  while (CurrentField >= 1 && CurrentField <= FieldCount) EditField();
  ClearFields();
  pc::AcceptPaste(paste);
  pc::SetBreakCheck(break_check);
}

}  // namespace toolkit
