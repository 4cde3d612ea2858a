#include "html/tags.h"

#include <array>
#include <cstring>

namespace html {
namespace {

constexpr std::array<std::string_view, known_tag_count> names = {
#define HTML_TAG_NAME(identifier, name) name,
    HTML_TAGS(HTML_TAG_NAME)
#undef HTML_TAG_NAME
};

constexpr std::uint32_t hash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (const char c : name) {
    h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return h;
}

constexpr std::size_t slot_count = 1024;  // a power of two, well above the name count
static_assert(slot_count > 4 * known_tag_count);
constexpr std::uint16_t empty_slot = 0xFFFF;

// Open addressing with linear probing, filled at compile time.
constexpr std::array<std::uint16_t, slot_count> slots = [] {
  std::array<std::uint16_t, slot_count> table{};
  for (std::uint16_t& slot : table) {
    slot = empty_slot;
  }
  for (std::size_t i = 0; i < known_tag_count; ++i) {
    std::size_t at = hash(names[i]) & (slot_count - 1);
    while (table[at] != empty_slot) {
      at = (at + 1) & (slot_count - 1);
    }
    table[at] = static_cast<std::uint16_t>(i);
  }
  return table;
}();

struct SvgName {
  Tag tag;
  std::string_view name;
};

constexpr SvgName svg_names[] = {
    {Tag::altglyph, "altGlyph"},
    {Tag::altglyphdef, "altGlyphDef"},
    {Tag::altglyphitem, "altGlyphItem"},
    {Tag::animatecolor, "animateColor"},
    {Tag::animatemotion, "animateMotion"},
    {Tag::animatetransform, "animateTransform"},
    {Tag::clippath, "clipPath"},
    {Tag::feblend, "feBlend"},
    {Tag::fecolormatrix, "feColorMatrix"},
    {Tag::fecomponenttransfer, "feComponentTransfer"},
    {Tag::fecomposite, "feComposite"},
    {Tag::feconvolvematrix, "feConvolveMatrix"},
    {Tag::fediffuselighting, "feDiffuseLighting"},
    {Tag::fedisplacementmap, "feDisplacementMap"},
    {Tag::fedistantlight, "feDistantLight"},
    {Tag::fedropshadow, "feDropShadow"},
    {Tag::feflood, "feFlood"},
    {Tag::fefunca, "feFuncA"},
    {Tag::fefuncb, "feFuncB"},
    {Tag::fefuncg, "feFuncG"},
    {Tag::fefuncr, "feFuncR"},
    {Tag::fegaussianblur, "feGaussianBlur"},
    {Tag::feimage, "feImage"},
    {Tag::femerge, "feMerge"},
    {Tag::femergenode, "feMergeNode"},
    {Tag::femorphology, "feMorphology"},
    {Tag::feoffset, "feOffset"},
    {Tag::fepointlight, "fePointLight"},
    {Tag::fespecularlighting, "feSpecularLighting"},
    {Tag::fespotlight, "feSpotLight"},
    {Tag::fetile, "feTile"},
    {Tag::feturbulence, "feTurbulence"},
    {Tag::foreignobject, "foreignObject"},
    {Tag::glyphref, "glyphRef"},
    {Tag::lineargradient, "linearGradient"},
    {Tag::radialgradient, "radialGradient"},
    {Tag::textpath, "textPath"},
};

constexpr std::array<std::string_view, known_tag_count> svg_case = [] {
  std::array<std::string_view, known_tag_count> table = names;
  for (const SvgName& entry : svg_names) {
    table[static_cast<std::size_t>(entry.tag)] = entry.name;
  }
  return table;
}();

}  // namespace

Tag known_tag(std::string_view name) {
  std::size_t at = hash(name) & (slot_count - 1);
  for (;;) {
    const std::uint16_t index = slots[at];
    if (index == empty_slot) {
      return Tag::unknown_first;
    }
    const std::string_view candidate = names[index];
    if (candidate.size() == name.size() &&
        std::memcmp(candidate.data(), name.data(), name.size()) == 0) {
      return static_cast<Tag>(index);
    }
    at = (at + 1) & (slot_count - 1);
  }
}

std::string_view known_tag_name(Tag tag) { return names[static_cast<std::size_t>(tag)]; }

std::string_view svg_tag_name(Tag tag) { return svg_case[static_cast<std::size_t>(tag)]; }

}  // namespace html
