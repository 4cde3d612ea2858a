#include "harvest/run.h"

#include <string.h>

#include <string>

#include "common/error.h"
#include "harvest/fetch.h"
#include "harvest/interrupt.h"
#include "harvest/page.h"
#include "harvest/progress.h"
#include "output/day_file.h"

namespace {

// The portal's front page; another portal is a build setting.
constexpr const char* url = HARVEST_URL;

// What marks a headline block, its link, and an article's paragraphs.
constexpr std::string_view block_element = "div";
constexpr std::string_view block_class = "cont_thumb";
constexpr std::string_view link_element = "a";
constexpr const char* link_attribute = "href";
constexpr std::string_view paragraph_element = "p";

Error interrupted(const std::string& what) {
  const int signal = interrupting_signal();
  return Error(std::string("interrupted by SIG") + sigabbrev_np(signal) + what, 128 + signal);
}

Document read_front_page(Fetcher& fetcher) {
  Text page;
  try {
    page = fetcher.fetch_page(url);
  } catch (const Error& error) {
    if (interrupting_signal() != 0) {
      throw interrupted(" while fetching the front page");
    }
    throw Error(std::string("cannot fetch the front page ") + url + ": " + error.what());
  }
  return parse_page(std::move(page));
}

void record_block(const Element& block, DayFile& file, Fetcher& fetcher, Progress& progress,
                  std::size_t done) {
  file.append_heading(text_content(block));
  const Element* link_holder = first_element(block, link_element);
  if (link_holder == nullptr) {
    throw Error("the block has no link");
  }
  const std::optional<std::string_view> href = attribute(*link_holder, link_attribute);
  if (!href) {
    throw Error("the block's link has no address");
  }
  const Text link(*href);
  file.append_link(link);
  progress.fetching(done, link);
  const Document article = parse_page(fetcher.fetch_page(link));
  const TextContents paragraphs(article.root(), paragraph_element);
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    file.append_paragraph(paragraphs[i]);
  }
}

}  // namespace

void run_harvest() {
  DayFile file = DayFile::open_for_today();
  Fetcher fetcher;
  const Document front_page = read_front_page(fetcher);
  const std::vector<const Element*> blocks =
      find_elements(front_page.root(), block_element, block_class);
  {
    Progress progress(blocks.size());
    for (std::size_t i = 0; i < blocks.size() && interrupting_signal() == 0; ++i) {
      try {
        record_block(*blocks[i], file, fetcher, progress, i);
      } catch (...) {
        // A failed block costs its own remaining lines and nothing else.
      }
    }
  }
  file.close();
  if (interrupting_signal() != 0) {
    throw interrupted("; the records so far are in " + file.name());
  }
}
