// The "in template" insertion mode.

#include "html/tree_construction.h"

namespace html::tree_construction {

void TreeBuilder::in_template(Token& token) {
  switch (token.type) {
    case TokenType::comment:
    case TokenType::doctype:
      in_body(token);
      return;
    case TokenType::start_tag:
      switch (tag_of(token)) {
        case T::base:
        case T::basefont:
        case T::bgsound:
        case T::link:
        case T::meta:
        case T::noframes:
        case T::script:
        case T::style:
        case T::template_:
        case T::title:
          in_head(token);
          return;
        case T::caption:
        case T::colgroup:
        case T::tbody:
        case T::tfoot:
        case T::thead:
          switch_template_mode(Mode::in_table);
          reprocess(token);
          return;
        case T::col:
          switch_template_mode(Mode::in_column_group);
          reprocess(token);
          return;
        case T::tr:
          switch_template_mode(Mode::in_table_body);
          reprocess(token);
          return;
        case T::td:
        case T::th:
          switch_template_mode(Mode::in_row);
          reprocess(token);
          return;
        default:
          switch_template_mode(Mode::in_body);
          reprocess(token);
          return;
      }
    case TokenType::end_tag:
      if (token.data == "template") {
        in_head(token);
      }
      return;
    case TokenType::end_of_file:
      if (top(T::template_) == nullptr) {
        return;
      }
      pop_until(T::template_);
      formatting_.clear_to_last_marker();
      template_modes_.pop_back();
      reset_insertion_mode();
      end_of_file_again_ = true;
      return;
    default:
      return;
  }
}

void TreeBuilder::switch_template_mode(Mode mode) {
  template_modes_.back() = mode;
  mode_ = mode;
}

}  // namespace html::tree_construction
