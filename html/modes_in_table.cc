// The table insertion modes: in table, in table text, in caption, in column
// group, in table body, in row and in cell.

#include "html/tree_construction.h"

namespace html::tree_construction {

void TreeBuilder::in_table(Token& token) {
  switch (token.type) {
    case TokenType::comment:
      insert_comment(token);
      return;
    case TokenType::doctype:
      return;
    case TokenType::start_tag:
      switch (tag_of(token)) {
        case T::caption:
          clear_stack_back_to({T::table, T::template_, T::html});
          formatting_.push_marker();
          insert_html_element(token);
          mode_ = Mode::in_caption;
          return;
        case T::colgroup:
          clear_stack_back_to({T::table, T::template_, T::html});
          insert_html_element(token);
          mode_ = Mode::in_column_group;
          return;
        case T::col:
          clear_stack_back_to({T::table, T::template_, T::html});
          insert_html_element_named(T::colgroup);
          mode_ = Mode::in_column_group;
          reprocess(token);
          return;
        case T::tbody:
        case T::tfoot:
        case T::thead:
          clear_stack_back_to({T::table, T::template_, T::html});
          insert_html_element(token);
          mode_ = Mode::in_table_body;
          return;
        case T::td:
        case T::th:
        case T::tr:
          clear_stack_back_to({T::table, T::template_, T::html});
          insert_html_element_named(T::tbody);
          mode_ = Mode::in_table_body;
          reprocess(token);
          return;
        case T::table:
          if (in_scope(T::table, Scope::table)) {
            pop_until(T::table);
            reset_insertion_mode();
            reprocess(token);
          }
          return;
        case T::style:
        case T::script:
        case T::template_:
          in_head(token);
          return;
        case T::input:
          if (!is_hidden_input(token)) {
            break;
          }
          insert_html_element(token);
          pop();
          return;
        case T::form:
          if (top(T::template_) != nullptr || form_pointer_ != nullptr) {
            return;
          }
          form_pointer_ = insert_html_element(token);
          pop();
          return;
        default:
          break;
      }
      break;
    case TokenType::end_tag:
      switch (tag_of(token)) {
        case T::table:
          if (in_scope(T::table, Scope::table)) {
            pop_until(T::table);
            reset_insertion_mode();
          }
          return;
        case T::body:
        case T::caption:
        case T::col:
        case T::colgroup:
        case T::html:
        case T::tbody:
        case T::td:
        case T::tfoot:
        case T::th:
        case T::thead:
        case T::tr:
          return;
        case T::template_:
          in_head(token);
          return;
        default:
          break;
      }
      break;
    case TokenType::end_of_file:
      in_body(token);
      return;
    default:
      break;
  }
  foster_parenting_ = true;
  in_body(token);
  foster_parenting_ = false;
}

Chars TreeBuilder::in_table_characters(Chars chars) {
  if (current_is_one_of({T::table, T::tbody, T::template_, T::tfoot, T::thead, T::tr})) {
    pending_table_text_.clear();
    pending_table_text_has_other_ = false;
    original_mode_ = mode_;
    mode_ = Mode::in_table_text;
    return chars;
  }
  foster_parenting_ = true;
  body_characters(chars);
  foster_parenting_ = false;
  return no_chars;
}

void TreeBuilder::flush_table_text() {
  if (pending_table_text_has_other_) {
    foster_parenting_ = true;
    for (const Chars& chars : pending_table_text_) {
      body_characters(chars);
    }
    foster_parenting_ = false;
  } else {
    for (const Chars& chars : pending_table_text_) {
      insert_text(chars);
    }
  }
  pending_table_text_.clear();
  pending_table_text_has_other_ = false;
}

void TreeBuilder::in_table_text(Token& token) {
  flush_table_text();
  mode_ = original_mode_;
  reprocess(token);
}

Chars TreeBuilder::in_table_text_characters(Chars chars) {
  if (is_null(chars)) {
    return no_chars;
  }
  if (!all_whitespace(chars.text)) {
    pending_table_text_has_other_ = true;
  }
  // The run may lie in the tokenizer's scratch, which the next token
  // reuses; it is inserted only once the table text ends.
  pending_table_text_.push_back(chars.stable ? chars : Chars{doc_.arena().copy(chars.text), true});
  return no_chars;
}

void TreeBuilder::in_caption(Token& token) {
  const bool start = token.type == TokenType::start_tag;
  const bool end = token.type == TokenType::end_tag;
  const Tag tag = start || end ? tag_of(token) : T::unknown_first;
  if (end && tag == T::caption) {
    close_caption();
    return;
  }
  if ((start &&
       (tag == T::caption || tag == T::col || tag == T::colgroup || tag == T::tbody ||
        tag == T::td || tag == T::tfoot || tag == T::th || tag == T::thead || tag == T::tr)) ||
      (end && tag == T::table)) {
    if (close_caption()) {
      reprocess(token);
    }
    return;
  }
  if (end &&
      (tag == T::body || tag == T::col || tag == T::colgroup || tag == T::html || tag == T::tbody ||
       tag == T::td || tag == T::tfoot || tag == T::th || tag == T::thead || tag == T::tr)) {
    return;
  }
  in_body(token);
}

bool TreeBuilder::close_caption() {
  if (!in_scope(T::caption, Scope::table)) {
    return false;
  }
  generate_implied_end_tags();
  pop_until(T::caption);
  formatting_.clear_to_last_marker();
  mode_ = Mode::in_table;
  return true;
}

void TreeBuilder::in_column_group(Token& token) {
  switch (token.type) {
    case TokenType::comment:
      insert_comment(token);
      return;
    case TokenType::doctype:
      return;
    case TokenType::start_tag:
      switch (tag_of(token)) {
        case T::html:
          in_body(token);
          return;
        case T::col:
          insert_html_element(token);
          pop();
          return;
        case T::template_:
          in_head(token);
          return;
        default:
          break;
      }
      break;
    case TokenType::end_tag:
      switch (tag_of(token)) {
        case T::colgroup:
          if (current()->is(T::colgroup)) {
            pop();
            mode_ = Mode::in_table;
          }
          return;
        case T::col:
          return;
        case T::template_:
          in_head(token);
          return;
        default:
          break;
      }
      break;
    case TokenType::end_of_file:
      in_body(token);
      return;
    default:
      break;
  }
  if (!current()->is(T::colgroup)) {
    return;
  }
  pop();
  mode_ = Mode::in_table;
  reprocess(token);
}

Chars TreeBuilder::in_column_group_characters(Chars chars) {
  if (!current()->is(T::colgroup)) {
    // A template's (or the fragment's root): every character other than
    // whitespace is ignored, and the mode stays.
    for_each_whitespace_run(chars, [&](Chars ws) { insert_text(ws); });
    return no_chars;
  }
  const Split split = split_whitespace(chars);
  if (!split.whitespace.text.empty()) {
    insert_text(split.whitespace);
  }
  if (!split.rest.text.empty()) {
    pop();
    mode_ = Mode::in_table;
  }
  return split.rest;
}

void TreeBuilder::in_table_body(Token& token) {
  const bool start = token.type == TokenType::start_tag;
  const bool end = token.type == TokenType::end_tag;
  const Tag tag = start || end ? tag_of(token) : T::unknown_first;
  if (start && tag == T::tr) {
    clear_stack_back_to({T::tbody, T::tfoot, T::thead, T::template_, T::html});
    insert_html_element(token);
    mode_ = Mode::in_row;
    return;
  }
  if (start && (tag == T::th || tag == T::td)) {
    clear_stack_back_to({T::tbody, T::tfoot, T::thead, T::template_, T::html});
    insert_html_element_named(T::tr);
    mode_ = Mode::in_row;
    reprocess(token);
    return;
  }
  if (end && (tag == T::tbody || tag == T::tfoot || tag == T::thead)) {
    if (!in_scope(tag, Scope::table)) {
      return;
    }
    clear_stack_back_to({T::tbody, T::tfoot, T::thead, T::template_, T::html});
    pop();
    mode_ = Mode::in_table;
    return;
  }
  if ((start && (tag == T::caption || tag == T::col || tag == T::colgroup || tag == T::tbody ||
                 tag == T::tfoot || tag == T::thead)) ||
      (end && tag == T::table)) {
    if (!in_scope(T::tbody, Scope::table) && !in_scope(T::thead, Scope::table) &&
        !in_scope(T::tfoot, Scope::table)) {
      return;
    }
    clear_stack_back_to({T::tbody, T::tfoot, T::thead, T::template_, T::html});
    pop();
    mode_ = Mode::in_table;
    reprocess(token);
    return;
  }
  if (end && (tag == T::body || tag == T::caption || tag == T::col || tag == T::colgroup ||
              tag == T::html || tag == T::td || tag == T::th || tag == T::tr)) {
    return;
  }
  in_table(token);
}

void TreeBuilder::in_row(Token& token) {
  const bool start = token.type == TokenType::start_tag;
  const bool end = token.type == TokenType::end_tag;
  const Tag tag = start || end ? tag_of(token) : T::unknown_first;
  if (start && (tag == T::th || tag == T::td)) {
    clear_stack_back_to({T::tr, T::template_, T::html});
    insert_html_element(token);
    mode_ = Mode::in_cell;
    formatting_.push_marker();
    return;
  }
  if (end && tag == T::tr) {
    if (in_scope(T::tr, Scope::table)) {
      clear_stack_back_to({T::tr, T::template_, T::html});
      pop();
      mode_ = Mode::in_table_body;
    }
    return;
  }
  if ((start && (tag == T::caption || tag == T::col || tag == T::colgroup || tag == T::tbody ||
                 tag == T::tfoot || tag == T::thead || tag == T::tr)) ||
      (end && tag == T::table)) {
    if (in_scope(T::tr, Scope::table)) {
      clear_stack_back_to({T::tr, T::template_, T::html});
      pop();
      mode_ = Mode::in_table_body;
      reprocess(token);
    }
    return;
  }
  if (end && (tag == T::tbody || tag == T::tfoot || tag == T::thead)) {
    if (!in_scope(tag, Scope::table)) {
      return;
    }
    if (in_scope(T::tr, Scope::table)) {
      clear_stack_back_to({T::tr, T::template_, T::html});
      pop();
      mode_ = Mode::in_table_body;
      reprocess(token);
    }
    return;
  }
  if (end && (tag == T::body || tag == T::caption || tag == T::col || tag == T::colgroup ||
              tag == T::html || tag == T::td || tag == T::th)) {
    return;
  }
  in_table(token);
}

void TreeBuilder::close_cell() {
  generate_implied_end_tags();
  while (!stack_.empty()) {
    const bool cell = current()->is(T::td) || current()->is(T::th);
    pop();
    if (cell) {
      break;
    }
  }
  formatting_.clear_to_last_marker();
  mode_ = Mode::in_row;
}

void TreeBuilder::in_cell(Token& token) {
  const bool start = token.type == TokenType::start_tag;
  const bool end = token.type == TokenType::end_tag;
  const Tag tag = start || end ? tag_of(token) : T::unknown_first;
  if (end && (tag == T::td || tag == T::th)) {
    if (!in_scope(tag, Scope::table)) {
      return;
    }
    generate_implied_end_tags();
    pop_until(tag);
    formatting_.clear_to_last_marker();
    mode_ = Mode::in_row;
    return;
  }
  if (start &&
      (tag == T::caption || tag == T::col || tag == T::colgroup || tag == T::tbody ||
       tag == T::td || tag == T::tfoot || tag == T::th || tag == T::thead || tag == T::tr)) {
    if (in_scope(T::td, Scope::table) || in_scope(T::th, Scope::table)) {
      close_cell();
      reprocess(token);
    }
    return;
  }
  if (end && (tag == T::body || tag == T::caption || tag == T::col || tag == T::colgroup ||
              tag == T::html)) {
    return;
  }
  if (end &&
      (tag == T::table || tag == T::tbody || tag == T::tfoot || tag == T::thead || tag == T::tr)) {
    if (in_scope(tag, Scope::table)) {
      close_cell();
      reprocess(token);
    }
    return;
  }
  in_body(token);
}

}  // namespace html::tree_construction
