#include "harvest/headline.h"

namespace {

constexpr std::string_view block_element = "div";
constexpr std::string_view block_class = "cont_thumb";
constexpr std::string_view link_element = "a";
constexpr std::string_view link_attribute = "href";
constexpr std::string_view paragraph_element = "p";

}  // namespace

std::vector<const Element*> headline_blocks(const Document& front_page) {
  return html::find_elements(front_page, front_page.root(), block_element, block_class);
}

Headline read_headline(const Document& front_page, const Element& block) {
  Headline headline{html::text_content(block), std::nullopt};
  if (const Element* link = html::first_element(front_page, block, link_element)) {
    headline.link = html::attribute(*link, link_attribute);
  }
  return headline;
}

html::TextContents article_paragraphs(const Document& article) {
  return {article, article.root(), paragraph_element};
}
