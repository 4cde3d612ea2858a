#!/usr/bin/python3
"""What a user would otherwise write: the same day's file with requests and
BeautifulSoup (Debian's python3-requests and python3-bs4), for comparison
only. One fetch at a time, as the program does."""

import datetime

import requests
from bs4 import BeautifulSoup

URL = "https://news.example/"


def main():
    name = datetime.date.today().isoformat() + "_articles.txt"
    front = BeautifulSoup(requests.get(URL, timeout=60).text, "html.parser")
    with open(name, "w", encoding="utf-8") as out:
        for block in front.find_all("div", class_="cont_thumb"):
            out.write(block.get_text() + "\n")
            link = block.find("a")
            if link is None or link.get("href") is None:
                continue
            href = link["href"]
            out.write(href + "\n")
            try:
                page = BeautifulSoup(requests.get(href, timeout=60).text, "html.parser")
            except requests.RequestException:
                continue
            for paragraph in page.find_all("p"):
                out.write(paragraph.get_text())


if __name__ == "__main__":
    main()
