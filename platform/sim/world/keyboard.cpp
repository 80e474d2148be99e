#include "platform/sim/world/keyboard.h"

#include <unicode/uchar.h>

#include <array>
#include <initializer_list>
#include <string_view>

#include "core/base/read.h"
#include "core/base/text.h"
#include "platform/sim/frameworks/text_input.h"
#include "platform/sim/world/desktop.h"

namespace platform::sim {

namespace {

// Dead keys; the value is also the dead-key state they leave behind.
enum class Accent : std::uint8_t { none, acute, grave, circumflex, umlaut, tilde };
constexpr std::size_t kAccents = 6;

// What a key types in one modifier layer: text, or a dead key.
struct Cell {
  Cell() = default;
  Cell(const char16_t* text) : text(text) {}
  Cell(Accent accent) : dead(accent) {}
  std::u16string_view text;
  Accent dead = Accent::none;
};

struct Key {
  Cell plain, shift, option, shiftOption;
  bool letter = false;  // caps lock gives the shifted layer
};

// One key of a layout table: what it types plain, shifted, with option and with both.
struct Row {
  Row(std::uint16_t code, Cell plain, Cell shift, Cell option = {}, Cell shiftOption = {})
      : code(code), plain(plain), shift(shift), option(option), shiftOption(shiftOption) {}
  std::uint16_t code;
  Cell plain, shift, option, shiftOption;
};

// Letters each accent composes with, and what they become.
struct Composition {
  std::u16string_view bases;
  std::u16string_view composed;
};
constexpr std::array<Composition, kAccents> kCompositions = {{
    {},
    {u"aeiouyAEIOUY", u"áéíóúýÁÉÍÓÚÝ"},
    {u"aeiouAEIOU", u"àèìòùÀÈÌÒÙ"},
    {u"aeiouAEIOU", u"âêîôûÂÊÎÔÛ"},
    {u"aeiouyAEIOUY", u"äëïöüÿÄËÏÖÜŸ"},
    {u"anoANO", u"ãñõÃÑÕ"},
}};

}  // namespace

struct UCKeyboardLayout {
  std::array<Key, 128> keys;
  // The spacing accent a dead key gives when nothing composes with it.
  std::array<char16_t, kAccents> terminators{};
};

namespace {

Row same(std::uint16_t code, const char16_t* text) { return {code, text, text, text, text}; }

void put(UCKeyboardLayout& layout, std::initializer_list<Row> rows) {
  for (const Row& r : rows) {
    Key& k = layout.keys[r.code];
    k = Key{r.plain, r.shift, r.option, r.shiftOption};
    const auto& p = r.plain.text;
    const auto& s = r.shift.text;
    k.letter = p.size() == 1 && s.size() == 1 && p[0] != s[0] &&
               u_toupper(static_cast<UChar32>(p[0])) == static_cast<UChar32>(s[0]);
  }
}

// Keys that type the same on every layout: editing and movement keys, function keys (which
// type the function-key character), the keypad, space.
void putCommon(UCKeyboardLayout& layout) {
  put(layout, {
                  same(36, u"\r"), same(48, u"\t"), same(51, u"\b"), same(53, u"\x1b"),
                  {49, u" ", u" ", u"\u00a0", u"\u00a0"},
                  same(76, u"\x03"), same(71, u"\x1b"),  // keypad enter, keypad clear
                  same(65, u"."), same(67, u"*"), same(69, u"+"), same(75, u"/"),
                  same(78, u"-"), same(81, u"="), same(82, u"0"), same(83, u"1"),
                  same(84, u"2"), same(85, u"3"), same(86, u"4"), same(87, u"5"),
                  same(88, u"6"), same(89, u"7"), same(91, u"8"), same(92, u"9"),
                  same(114, u"\x05"), same(115, u"\x01"), same(116, u"\x0b"),
                  same(117, u"\x7f"), same(119, u"\x04"), same(121, u"\x0c"),
                  same(123, u"\x1c"), same(124, u"\x1d"), same(125, u"\x1f"),
                  same(126, u"\x1e"),
              });
  for (std::uint16_t f : {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107,
                          113, 106, 64, 79, 80, 90})
    put(layout, {same(f, u"\x10")});
}

UCKeyboardLayout makeUs() {
  UCKeyboardLayout l;
  putCommon(l);
  const Accent acute = Accent::acute, grave = Accent::grave, circumflex = Accent::circumflex,
               umlaut = Accent::umlaut, tilde = Accent::tilde;
  put(l, {
             {0, u"a", u"A", u"å", u"Å"},  {1, u"s", u"S", u"ß", u"Í"},
             {2, u"d", u"D", u"∂", u"Î"},  {3, u"f", u"F", u"ƒ", u"Ï"},
             {4, u"h", u"H", u"˙", u"Ó"},  {5, u"g", u"G", u"©", u"˝"},
             {6, u"z", u"Z", u"Ω", u"¸"},  {7, u"x", u"X", u"≈", u"˛"},
             {8, u"c", u"C", u"ç", u"Ç"},  {9, u"v", u"V", u"√", u"◊"},
             {10, u"§", u"±", u"§", u"±"}, {11, u"b", u"B", u"∫", u"ı"},
             {12, u"q", u"Q", u"œ", u"Œ"}, {13, u"w", u"W", u"∑", u"„"},
             {14, u"e", u"E", acute, u"´"}, {15, u"r", u"R", u"®", u"‰"},
             {16, u"y", u"Y", u"¥", u"Á"}, {17, u"t", u"T", u"†", u"ˇ"},
             {18, u"1", u"!", u"¡", u"⁄"}, {19, u"2", u"@", u"™", u"€"},
             {20, u"3", u"#", u"£", u"‹"}, {21, u"4", u"$", u"¢", u"›"},
             {22, u"6", u"^", u"§", u"ﬂ"}, {23, u"5", u"%", u"∞", u"ﬁ"},
             {24, u"=", u"+", u"≠", u"±"}, {25, u"9", u"(", u"ª", u"·"},
             {26, u"7", u"&", u"¶", u"‡"}, {27, u"-", u"_", u"–", u"—"},
             {28, u"8", u"*", u"•", u"°"}, {29, u"0", u")", u"º", u"‚"},
             {30, u"]", u"}", u"‘", u"’"}, {31, u"o", u"O", u"ø", u"Ø"},
             {32, u"u", u"U", umlaut, u"¨"}, {33, u"[", u"{", u"“", u"”"},
             {34, u"i", u"I", circumflex, u"ˆ"}, {35, u"p", u"P", u"π", u"∏"},
             {37, u"l", u"L", u"¬", u"Ò"}, {38, u"j", u"J", u"∆", u"Ô"},
             {39, u"'", u"\"", u"æ", u"Æ"}, {40, u"k", u"K", u"˚", u"\uf8ff"},
             {41, u";", u":", u"…", u"Ú"}, {42, u"\\", u"|", u"«", u"»"},
             {43, u",", u"<", u"≤", u"¯"}, {44, u"/", u"?", u"÷", u"¿"},
             {45, u"n", u"N", tilde, u"˜"}, {46, u"m", u"M", u"µ", u"Â"},
             {47, u".", u">", u"≥", u"˘"}, {50, u"`", u"~", grave, u"`"},
         });
  l.terminators = {0, u'´', u'`', u'ˆ', u'¨', u'˜'};
  return l;
}

// The German layout on an ISO keyboard: letters, digits and punctuation of both plain layers,
// and the option characters programmers reach for.
UCKeyboardLayout makeGerman() {
  UCKeyboardLayout l;
  putCommon(l);
  put(l, {same(65, u",")});
  const Accent acute = Accent::acute, grave = Accent::grave, circumflex = Accent::circumflex,
               umlaut = Accent::umlaut, tilde = Accent::tilde;
  put(l, {
             {0, u"a", u"A", u"å", u"Å"}, {1, u"s", u"S"},     {2, u"d", u"D"},
             {3, u"f", u"F"},             {4, u"h", u"H"},     {5, u"g", u"G"},
             {6, u"y", u"Y"},             {7, u"x", u"X"},     {8, u"c", u"C", u"ç", u"Ç"},
             {9, u"v", u"V"},             {10, circumflex, u"°"},
             {11, u"b", u"B"},            {12, u"q", u"Q", u"«", u"»"},
             {13, u"w", u"W"},            {14, u"e", u"E", u"€"},
             {15, u"r", u"R"},            {16, u"z", u"Z"},    {17, u"t", u"T"},
             {18, u"1", u"!", u"¡"},      {19, u"2", u"\""},   {20, u"3", u"§"},
             {21, u"4", u"$"},            {22, u"6", u"&", u"]"},
             {23, u"5", u"%", u"["},      {24, acute, grave},  {25, u"9", u")", u"}"},
             {26, u"7", u"/", u"|", u"\\"}, {27, u"ß", u"?", u"¿"},
             {28, u"8", u"(", u"{"},      {29, u"0", u"=", u"≠"},
             {30, u"+", u"*", u"±"},      {31, u"o", u"O", u"ø", u"Ø"},
             {32, u"u", u"U", umlaut},    {33, u"ü", u"Ü"},    {34, u"i", u"I"},
             {35, u"p", u"P", u"π", u"∏"}, {37, u"l", u"L", u"@"},
             {38, u"j", u"J"},            {39, u"ä", u"Ä", u"æ", u"Æ"},
             {40, u"k", u"K"},            {41, u"ö", u"Ö", u"œ", u"Œ"},
             {42, u"#", u"'"},            {43, u",", u";"},    {44, u"-", u"_", u"–", u"—"},
             {45, u"n", u"N", tilde},     {46, u"m", u"M", u"µ"},
             {47, u".", u":", u"…"},      {50, u"<", u">", u"≤", u"≥"},
         });
  l.terminators = {0, u'´', u'`', u'^', u'¨', u'~'};
  return l;
}

// A layout of the person's own, made with a layout editor: the U.S. layout and a key at the
// highest code there is, 127, typing arrows no other key types.
UCKeyboardLayout makeCustom() {
  UCKeyboardLayout l = makeUs();
  put(l, {{127, u"→", u"⇒"}});
  return l;
}

const UCKeyboardLayout& usLayout() {
  static const UCKeyboardLayout layout = makeUs();
  return layout;
}

const UCKeyboardLayout& customLayout() {
  static const UCKeyboardLayout layout = makeCustom();
  return layout;
}

const UCKeyboardLayout& germanLayout() {
  static const UCKeyboardLayout layout = makeGerman();
  return layout;
}

// What a key types with the given modifiers, before dead keys are applied.
Cell cellOf(const UCKeyboardLayout& layout, std::uint16_t code, std::uint32_t modifiers) {
  if (code >= layout.keys.size()) return {};
  const Key& key = layout.keys[code];
  bool shift = (modifiers & (uc::shiftKey | uc::rightShiftKey)) != 0;
  bool option = (modifiers & (uc::optionKey | uc::rightOptionKey)) != 0;
  bool control = (modifiers & (uc::controlKey | uc::rightControlKey)) != 0;
  bool caps = (modifiers & uc::alphaLock) != 0;
  if ((modifiers & uc::cmdKey) != 0) option = caps = false;  // command keys type the plain layers
  if (control && key.letter) {
    // Control with a letter types its control character (control-a is U+0001).
    static const std::array<char16_t, 32> controls = [] {
      std::array<char16_t, 32> c{};
      for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<char16_t>(i);
      return c;
    }();
    char16_t upper = static_cast<char16_t>(u_toupper(key.plain.text[0]));
    if (upper >= u'A' && upper <= u'Z') {
      Cell c;
      c.text = std::u16string_view(&controls[upper - u'@'], 1);
      return c;
    }
  }
  if (option) return shift ? key.shiftOption : key.option;
  if (shift || (caps && key.letter)) return key.shift;
  return key.plain;
}

std::u16string compose(const UCKeyboardLayout& layout, Accent accent, std::u16string_view text) {
  const Composition& c = kCompositions[static_cast<std::size_t>(accent)];
  std::u16string out(1, layout.terminators[static_cast<std::size_t>(accent)]);
  if (text == u" ") return out;
  if (text.size() == 1) {
    std::size_t at = c.bases.find(text[0]);
    if (at != std::u16string_view::npos) return std::u16string(1, c.composed[at]);
  }
  out += text;
  return out;
}

Accent pendingAccent(std::uint32_t state) {
  return state < kAccents ? static_cast<Accent>(state) : Accent::none;
}

}  // namespace

Result<Keyboard, std::string> readKeyboard(const json::Value& scene) {
  Keyboard k;
  const json::Value* section = json::member(scene, "keyboard");
  if (section == nullptr || section->is_null()) return k;
  if (!section->is_object()) return err(std::string("scene: keyboard must be an object"));
  if (const json::Value* layout = json::member(*section, "layout"); layout && !layout->is_null()) {
    const std::string* name = layout->is_string() ? &layout->get_ref<const std::string&>() : nullptr;
    if (name && *name == "us") k.layout = KeyboardLayoutKind::us;
    else if (name && *name == "german") k.layout = KeyboardLayoutKind::german;
    else if (name && *name == "custom") k.layout = KeyboardLayoutKind::custom;
    else if (name && *name == "none") k.layout = KeyboardLayoutKind::none;
    else return err(std::string(R"(scene: keyboard.layout must be "us", "german", "custom" or "none")"));
  }
  if (const json::Value* secure = json::member(*section, "secureInput"); secure && !secure->is_null()) {
    if (!secure->is_boolean()) return err(std::string("scene: keyboard.secureInput must be true or false"));
    k.secureInputElsewhere = secure->get<bool>();
  }
  return k;
}

const UCKeyboardLayout* keyLayoutOf(KeyboardLayoutKind kind) {
  switch (kind) {
    case KeyboardLayoutKind::us: return &usLayout();
    case KeyboardLayoutKind::german: return &germanLayout();
    case KeyboardLayoutKind::custom: return &customLayout();
    case KeyboardLayoutKind::none: break;
  }
  return nullptr;
}

std::size_t keyLayoutSize() { return sizeof(UCKeyboardLayout); }

KeyTyped typeKey(const UCKeyboardLayout& layout, std::uint16_t code, std::uint32_t modifiers,
                 std::uint32_t deadKeyState, bool deadKeys) {
  Accent pending = deadKeys ? pendingAccent(deadKeyState) : Accent::none;
  Cell cell = cellOf(layout, code, modifiers);

  KeyTyped typed;
  Accent next = Accent::none;
  if (cell.dead != Accent::none) {
    if (!deadKeys) {
      typed.text.assign(1, layout.terminators[static_cast<std::size_t>(cell.dead)]);
    } else if (pending == Accent::none) {
      next = cell.dead;
    } else {
      // A second dead key: the pending accent is typed; a different one waits in its place.
      typed.text.assign(1, layout.terminators[static_cast<std::size_t>(pending)]);
      if (cell.dead != pending) next = cell.dead;
    }
  } else if (cell.text.empty()) {
    next = pending;  // a key that types nothing leaves the dead key waiting
  } else if (pending != Accent::none) {
    typed.text = compose(layout, pending, cell.text);
  } else {
    typed.text = cell.text;
  }
  typed.deadKeyState = static_cast<std::uint32_t>(next);
  return typed;
}

KeyboardLayoutKind currentKeyboardLayout() { return DesktopLock()->keyboard.layout; }

bool secureEventInputOn() {
  DesktopLock d;
  return d->keyboard.secureInputElsewhere || d->keyboard.secureInputCount > 0;
}

void holdSecureEventInput(bool on) {
  DesktopLock d;
  if (on)
    ++d->keyboard.secureInputCount;
  else if (d->keyboard.secureInputCount > 0)
    --d->keyboard.secureInputCount;
}

void setSecureEventInputElsewhere(bool on) {
  DesktopLock d;
  d->keyboard.secureInputElsewhere = on;
}

std::vector<KeyStroke> keyStrokesFor(const UCKeyboardLayout* layout, std::string_view character) {
  if (layout == nullptr) return {};
  const std::string wanted = text::nfc(character);
  constexpr std::uint32_t layers[] = {0, uc::shiftKey, uc::optionKey, uc::shiftKey | uc::optionKey};
  // What a press types after the given dead-key state, and the state it leaves.
  auto press = [&](KeyStroke k, std::uint32_t& state) {
    KeyTyped typed = typeKey(*layout, k.code, k.modifiers, state, true);
    state = typed.deadKeyState;
    return text::from_utf16(typed.text);
  };
  for (std::uint32_t modifiers : layers) {
    for (std::uint16_t code = 0; code < 128; ++code) {
      std::uint32_t state = 0;
      std::string typed = press({code, modifiers}, state);
      if (!typed.empty() && text::nfc(typed) == wanted) return {{code, modifiers}};
    }
  }
  for (std::uint32_t deadModifiers : layers) {
    for (std::uint16_t deadCode = 0; deadCode < 128; ++deadCode) {
      std::uint32_t pending = 0;
      if (!press({deadCode, deadModifiers}, pending).empty() || pending == 0) continue;
      for (std::uint32_t modifiers : layers) {
        for (std::uint16_t code = 0; code < 128; ++code) {
          std::uint32_t state = pending;
          std::string typed = press({code, modifiers}, state);
          if (!typed.empty() && text::nfc(typed) == wanted)
            return {{deadCode, deadModifiers}, {code, modifiers}};
        }
      }
    }
  }
  return {};
}

}  // namespace platform::sim
