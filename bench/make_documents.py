#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the documents benchmark's folder: COUNT documents of each of eight kinds (PDF, DOCX,
XLSX, PPTX, ODT, ODS, ODP, EPUB; 60 each, 480 in all by default), made by LibreOffice (from flat
OpenDocument sources written here, one soffice call per target format), pandoc (EPUB) and groff
(half of the PDFs, 20 pages each). About one document in sixteen holds the ASCII keyword
"zebracorn" and another one in sixteen the Chinese "麒麟角", each in a place of its own: the body,
a header, a footnote, a table cell, a slide or its notes, a late PDF page. expected-ascii.txt and
expected-chinese.txt list them. Usage: make_documents.py FOLDER [COUNT]"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

OUT = sys.argv[1]
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 60
random.seed(7)
WORDS = ('report contract paper manual budget quarter review plan design measure system result '
         'method sample table figure section chapter summary account value price order market').split()
HAN = '报告合同论文手册预算季度审查计划设计测量系统结果方法样本表格图形章节摘要账户价值价格订单市场'

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3"')


def Sentence(n=12):
    return ' '.join(random.choice(WORDS) for _ in range(n)) + '。' + ''.join(
        random.choice(HAN) for _ in range(8))


def Keyword(i):
    """The keyword document i holds, if any."""
    return {3: 'zebracorn', 11: '麒麟角'}.get(i % 16, '')


def Writer(i):
    key = Keyword(i)
    place = i % 3
    paragraphs = ''.join(f'<text:p>{Sentence()}</text:p>' for _ in range(40))
    body = f'<text:p>{key if place == 0 else ""} {Sentence()}<text:note text:id="n1" ' \
           f'text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body>' \
           f'<text:p>{key if place == 1 else ""} note</text:p></text:note-body></text:note></text:p>'
    cells = ''.join(f'<table:table-row><table:table-cell office:value-type="string"><text:p>'
                    f'{Sentence(3)}</text:p></table:table-cell></table:table-row>' for _ in range(5))
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:page-layout style:name="pm1"/></office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">
<style:header><text:p>{key if place == 2 else ""} header</text:p></style:header>
</style:master-page></office:master-styles>
<office:body><office:text>{body}{paragraphs}<table:table table:name="T"><table:table-column/>
{cells}</table:table></office:text></office:body></office:document>'''


def Calc(i):
    key = Keyword(i)
    rows = ''
    for r in range(200):
        text = key if r == 150 and key else Sentence(3)
        rows += (f'<table:table-row><table:table-cell office:value-type="string"><text:p>{text}'
                 f'</text:p></table:table-cell><table:table-cell office:value-type="float" '
                 f'office:value="{r}"><text:p>{r}</text:p></table:table-cell></table:table-row>')
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="S">{rows}</table:table>
</office:spreadsheet></office:body></office:document>'''


def Impress(i):
    key = Keyword(i)
    pages = ''
    for p in range(10):
        slide = key if p == 7 and i % 2 == 0 else ''
        notes = key if p == 7 and i % 2 == 1 else ''
        pages += (f'<draw:page draw:name="p{p}" draw:master-page-name="D"><draw:frame svg:x="1cm" '
                  f'svg:y="1cm" svg:width="20cm" svg:height="5cm"><draw:text-box><text:p>{slide} '
                  f'{Sentence()}</text:p></draw:text-box></draw:frame><presentation:notes>'
                  f'<draw:frame svg:x="1cm" svg:y="1cm" svg:width="15cm" svg:height="3cm" '
                  f'presentation:class="notes"><draw:text-box><text:p>{notes} note</text:p>'
                  f'</draw:text-box></draw:frame></presentation:notes></draw:page>')
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:automatic-styles><style:page-layout style:name="PM1"/></office:automatic-styles>
<office:master-styles><style:master-page style:name="D" style:page-layout-name="PM1"/>
</office:master-styles><office:body><office:presentation>{pages}</office:presentation>
</office:body></office:document>'''


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    expected = {'zebracorn': [], '麒麟角': []}
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, HOME=work)
        profile = 'file://' + os.path.join(work, 'profile')
        sources = {'fodt': Writer, 'fods': Calc, 'fodp': Impress}
        for ext, make in sources.items():
            os.makedirs(os.path.join(work, ext))
            for i in range(COUNT):
                open(os.path.join(work, ext, f'{ext[1:]}{i:03d}.{ext}'), 'w').write(make(i))
        targets = (('fodt', 'docx:MS Word 2007 XML'), ('fodt', 'odt'), ('fodt', 'pdf'),
                   ('fods', 'xlsx:Calc MS Excel 2007 XML'), ('fods', 'ods'),
                   ('fodp', 'pptx:Impress MS PowerPoint 2007 XML'), ('fodp', 'odp'))
        for ext, target in targets:
            folder = os.path.join(OUT, target.split(':')[0])
            os.makedirs(folder, exist_ok=True)
            files = sorted(os.path.join(work, ext, f) for f in os.listdir(os.path.join(work, ext)))
            if target == 'pdf':
                files = files[:COUNT // 2]
            subprocess.run(['soffice', f'-env:UserInstallation={profile}', '--headless',
                            '--convert-to', target, '--outdir', folder, *files], env=env,
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for f in files:
                key = Keyword(int(os.path.basename(f)[3:6]))
                if key:
                    name = os.path.splitext(os.path.basename(f))[0] + '.' + target.split(':')[0]
                    expected[key].append(os.path.join(folder, name))
        # groff: the other half of the PDFs, 20 pages each, the keyword on page 17.
        for i in range(COUNT // 2, COUNT):
            key = Keyword(i)
            text = ''.join(f'.bp\n.LP\n{Sentence(60)} {key if p == 16 else ""}\n'
                           for p in range(20))
            path = os.path.join(OUT, 'pdf', f'groff{i:03d}.pdf')
            with open(path, 'wb') as pdf:
                subprocess.run(['groff', '-ms', '-Tpdf', '-Kutf8'], input=text.encode(),
                               stdout=pdf, check=True)
            # groff's PDF fonts have no Chinese: only the ASCII keyword is put there.
            if key == 'zebracorn':
                expected[key].append(path)
        os.makedirs(os.path.join(OUT, 'epub'))
        for i in range(COUNT):
            key = Keyword(i)
            md = os.path.join(work, f'book{i:03d}.md')
            open(md, 'w').write(f'# Book {i}\n\n' + '\n\n'.join(Sentence(30) for _ in range(30)) +
                                f'\n\nThe end {key}.[^1]\n\n[^1]: {Sentence(4)}\n')
            path = os.path.join(OUT, 'epub', f'book{i:03d}.epub')
            subprocess.run(['pandoc', md, '--metadata', f'title=book {i}', '-o', path],
                           check=True, stderr=subprocess.DEVNULL)
            if key:
                expected[key].append(path)
    for key, name in (('zebracorn', 'expected-ascii.txt'), ('麒麟角', 'expected-chinese.txt')):
        open(os.path.join(OUT, name), 'w').write(''.join(p + '\n' for p in sorted(expected[key])))


main()
