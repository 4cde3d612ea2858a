#include "harvest/headline.h"

namespace {

constexpr std::string_view block_element = "div";
constexpr std::string_view block_class = "cont_thumb";
constexpr std::string_view link_element = "a";
constexpr const char* link_attribute = "href";
constexpr std::string_view paragraph_element = "p";

}  // namespace

std::vector<const Element*> headline_blocks(const Document& front_page) {
  return find_elements(front_page.root(), block_element, block_class);
}

Headline read_headline(const Element& block) {
  Headline headline{text_content(block), std::nullopt};
  if (const Element* link = first_element(block, link_element)) {
    headline.link = attribute(*link, link_attribute);
  }
  return headline;
}

TextContents article_paragraphs(const Document& article) {
  return TextContents(article.root(), paragraph_element);
}
