#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the documents the tests search, in OUT (the build tree's tests/documents):

  docs/     made by their usual producers: LibreOffice (Writer, Calc, Impress: .docx .odt .pdf
            .xlsx .ods .pptx .odp from flat OpenDocument sources written here), pandoc (.epub,
            .docx with a footnote), groff (.pdf of 8 pages), and odd ones written with zipfile
            (a word split into runs, [Content_Types].xml not first, a document named .txt)
  locked/   PDFs encrypted by Ghostscript: with a user password, with an owner password only
  hostile/  truncated zip and PDF, a broken cross-reference table, a zip bomb, a huge attribute,
            XML nested 100,000 deep, a sheet of a million rows, a page of a 200 MB content stream

Nothing is made again while OUT/stamp holds this script's digest. Every keyword a test looks for
is written below, next to where it is put.
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

OUT = sys.argv[1]
DIGEST = hashlib.sha256(open(__file__, 'rb').read()).hexdigest()
STAMP = os.path.join(OUT, 'stamp')

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3"')

# Writer: body, table cell, header, footnote.
FODT = f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles><style:page-layout style:name="pm1"/></office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">
  <style:header><text:p>headerword 页眉词</text:p></style:header>
 </style:master-page></office:master-styles>
 <office:body><office:text>
  <text:p>The bodyword 正文词 of a report.<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>noteword 脚注词</text:p></text:note-body></text:note></text:p>
  <table:table table:name="T1"><table:table-column table:number-columns-repeated="2"/>
   <table:table-row><table:table-cell office:value-type="string"><text:p>cellword 表格词</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:text></office:body>
</office:document>
'''

# Calc: cells of two sheets, a number among them.
FODS = f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  <table:table table:name="First"><table:table-row>
   <table:table-cell office:value-type="string"><text:p>cellword</text:p></table:table-cell>
   <table:table-cell office:value-type="float" office:value="4711"><text:p>4711</text:p></table:table-cell>
  </table:table-row></table:table>
  <table:table table:name="Second"><table:table-row>
   <table:table-cell office:value-type="string"><text:p>表格词</text:p></table:table-cell>
  </table:table-row></table:table>
 </office:spreadsheet></office:body>
</office:document>
'''

# Impress: a slide and its notes.
FODP = f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles><style:page-layout style:name="PM1"/></office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
  <draw:page draw:name="one" draw:master-page-name="Default">
   <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>slideword 幻灯片词</text:p></draw:text-box></draw:frame>
   <presentation:notes><draw:frame svg:x="2cm" svg:y="2cm" svg:width="15cm" svg:height="3cm" presentation:class="notes"><draw:text-box><text:p>notesword 备注词</text:p></draw:text-box></draw:frame></presentation:notes>
  </draw:page>
 </office:presentation></office:body>
</office:document>
'''

# pandoc: body, footnote, table.
MARKDOWN = '''# 标题

The bodyword 正文词 of a book.[^1]

| a | b |
|---|---|
| cellword 表格词 | x |

[^1]: noteword 脚注词
'''

# groff: eight pages; pagesevenword on page 7 alone, firstpartword on page 2, secondpartword on 3.
def GroffPages():
    words = {2: 'firstpartword', 3: 'secondpartword', 7: 'pagesevenword'}
    text = ''
    for page in range(1, 9):
        if page > 1:
            text += '.bp\n'
        text += f'.LP\nPage {page} of the manual. {words.get(page, "")}\n'
    return text

WORD_NS = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.'
                 'openxmlformats.org/package/2006/content-types"/>')


def WordDocument(body):
    return (f'<?xml version="1.0" encoding="UTF-8"?><w:document {WORD_NS}><w:body>{body}'
            '</w:body></w:document>')


def WriteZip(path, members, first_types=True):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        if first_types:
            z.writestr('[Content_Types].xml', CONTENT_TYPES)
        for name, data in members:
            z.writestr(name, data)
        if not first_types:
            z.writestr('[Content_Types].xml', CONTENT_TYPES)


def Run(command, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def Producers(work, docs):
    for name, text in (('report.fodt', FODT), ('sheet.fods', FODS), ('deck.fodp', FODP)):
        open(os.path.join(work, name), 'w', encoding='utf-8').write(text)
    profile = 'file://' + os.path.join(work, 'profile')
    conversions = (('docx:MS Word 2007 XML', 'report.fodt'), ('odt', 'report.fodt'),
                   ('pdf:writer_pdf_Export', 'report.fodt'), ('xlsx:Calc MS Excel 2007 XML',
                   'sheet.fods'), ('ods', 'sheet.fods'),
                   ('pptx:Impress MS PowerPoint 2007 XML', 'deck.fodp'), ('odp', 'deck.fodp'))
    env = dict(os.environ, HOME=work)
    for target, source in conversions:
        subprocess.run(['soffice', f'-env:UserInstallation={profile}', '--headless',
                        '--convert-to', target, '--outdir', docs, source], cwd=work, env=env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    open(os.path.join(work, 'book.md'), 'w', encoding='utf-8').write(MARKDOWN)
    Run(['pandoc', 'book.md', '--metadata', 'title=book', '-o', os.path.join(docs, 'book.epub')],
        work)
    Run(['pandoc', 'book.md', '-o', os.path.join(docs, 'pandoc.docx')], work)
    with open(os.path.join(docs, 'manual.pdf'), 'wb') as pdf:
        subprocess.run(['groff', '-ms', '-Tpdf'], input=GroffPages().encode(), stdout=pdf,
                       check=True)
    # A PDF without text: a drawn line only.
    with open(os.path.join(docs, 'drawing.pdf'), 'wb') as pdf:
        subprocess.run(['groff', '-Tpdf'], input=b"\\D'l 3i 0'\n", stdout=pdf, check=True)


def Odd(docs):
    # One word in two runs, and a Chinese one split inside itself.
    WriteZip(os.path.join(docs, 'runs.docx'), [('word/document.xml', WordDocument(
        '<w:p><w:r><w:t>split</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>runword</w:t></w:r>'
        '<w:r><w:t>分</w:t></w:r><w:r><w:t>开词</w:t></w:r></w:p>'))])
    # [Content_Types].xml last: found through the zip's directory.
    WriteZip(os.path.join(docs, 'late-types.docx'), [('word/document.xml', WordDocument(
        '<w:p><w:r><w:t>latetypesword</w:t></w:r></w:p>'))], first_types=False)
    shutil.copyfile(os.path.join(docs, 'report.docx'), os.path.join(docs, 'renamed.txt'))
    open(os.path.join(docs, 'plain.txt'), 'w').write('plain text, no document\n')


def Locked(work, locked):
    source = os.path.join(locked, '..', 'docs', 'manual.pdf')
    for name, passwords in (('user.pdf', ['-sOwnerPassword=own', '-sUserPassword=usr']),
                            ('owner.pdf', ['-sOwnerPassword=own'])):
        Run(['gs', '-q', '-dNOPAUSE', '-dBATCH', '-sDEVICE=pdfwrite', *passwords,
             '-dEncryptionR=3', '-dKeyLength=128', '-dPermissions=-3904',
             f'-sOutputFile={os.path.join(locked, name)}', source], work)


def RepeatedDeflate(head, unit, count, tail):
    """A raw deflate stream of head + unit * count + tail, made without compressing it all:
    after a full flush the compressor starts afresh, so the unit's blocks repeat."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    data = c.compress(head) + c.flush(zlib.Z_FULL_FLUSH)
    first = c.compress(unit) + c.flush(zlib.Z_FULL_FLUSH)
    second = c.compress(unit) + c.flush(zlib.Z_FULL_FLUSH)
    assert first == second
    crc = zlib.crc32(head)
    for _ in range(count):
        crc = zlib.crc32(unit, crc)
    crc = zlib.crc32(tail, crc)
    stream = data + second * count + c.compress(tail) + c.flush()
    return stream, crc, len(head) + len(unit) * count + len(tail)


def RawMember(name, stream, crc, size):
    """A zip of one deflated member given as a raw stream (zipfile cannot write such a one)."""
    name = name.encode()
    local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 8, 0, 0, crc, len(stream),
                        min(size, 0xFFFFFFFF), len(name), 0) + name
    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 8, 0, 0, crc,
                          len(stream), min(size, 0xFFFFFFFF), len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central),
                      len(local) + len(stream), 0)
    return local + stream + central + end


def Hostile(docs, hostile):
    report = open(os.path.join(docs, 'report.docx'), 'rb').read()
    manual = open(os.path.join(docs, 'manual.pdf'), 'rb').read()
    open(os.path.join(hostile, 'truncated.docx'), 'wb').write(report[:len(report) // 2])
    open(os.path.join(hostile, 'truncated.pdf'), 'wb').write(manual[:len(manual) // 3])
    # The cross-reference table's offsets all wrong: Poppler rebuilds it from the objects.
    xref = manual.rfind(b'xref')
    broken = manual[:xref] + manual[xref:].replace(b' 00000 n', b' 00000 f').replace(
        b'0000', b'9999')
    open(os.path.join(hostile, 'broken-xref.pdf'), 'wb').write(broken)
    # Bombs: 2 GiB of text in one run; 1.5 GiB of one attribute value.
    unit = b' ' * (1 << 20)
    head = f'<w:document {WORD_NS}><w:body><w:p><w:r><w:t>'.encode()
    tail = b'</w:t></w:r></w:p></w:body></w:document>'
    stream, crc, size = RepeatedDeflate(head, b'a' * (1 << 20), 2 * 1024, tail)
    open(os.path.join(hostile, 'text-bomb.docx'), 'wb').write(
        RawMemberWithTypes('word/document.xml', stream, crc, size))
    stream, crc, size = RepeatedDeflate(f'<w:document {WORD_NS} w:x="'.encode(), unit,
                                        1536, b'"/>')
    open(os.path.join(hostile, 'attribute-bomb.docx'), 'wb').write(
        RawMemberWithTypes('word/document.xml', stream, crc, size))
    # XML nested 100,000 deep, its one word at the bottom.
    depth = 100000
    WriteZip(os.path.join(hostile, 'deep.docx'), [('word/document.xml', WordDocument(
        '<w:p>' * depth + '<w:r><w:t>deepword</w:t></w:r>' + '</w:p>' * depth))])
    # A sheet of a million rows, its word in the last.
    rows = ''.join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>' for r in range(1, 1000000))
    rows += '<row r="1000000"><c r="A1000000" t="inlineStr"><is><t>lastrowword</t></is></c></row>'
    WriteZip(os.path.join(hostile, 'million.xlsx'), [('xl/worksheets/sheet1.xml',
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             f'<sheetData>{rows}</sheetData></worksheet>')])
    # One page whose content stream inflates to 200 MB of drawing.
    content = zlib.compress(b'0 0 m 10 10 l S\n' * (200 * 1000 * 1000 // 16), 9)
    objects = [b'<</Type/Catalog/Pages 2 0 R>>', b'<</Type/Pages/Kids[3 0 R]/Count 1>>',
               b'<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Contents 4 0 R>>',
               b'<</Length %d/Filter/FlateDecode>>stream\n' % len(content) + content +
               b'\nendstream']
    pdf = b'%PDF-1.4\n'
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += b'%d 0 obj\n' % number + body + b'\nendobj\n'
    xref_at = len(pdf)
    pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    pdf += b''.join(b'%010d 00000 n \n' % o for o in offsets)
    pdf += b'trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1,
                                                                          xref_at)
    open(os.path.join(hostile, 'big-stream.pdf'), 'wb').write(pdf)
    open(os.path.join(hostile, 'plain.txt'), 'w').write('hostileneighbourword\n')


def RawMemberWithTypes(name, stream, crc, size):
    """RawMember with a stored [Content_Types].xml first, as Office Open XML has it."""
    types = CONTENT_TYPES.encode()
    types_name = b'[Content_Types].xml'
    types_crc = zlib.crc32(types)
    first = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0, types_crc, len(types),
                        len(types), len(types_name), 0) + types_name + types
    rest = RawMember(name, stream, crc, size)
    # Shift the second member's offsets by the first member's size and add its directory entry.
    end_at = rest.rfind(b'PK\x05\x06')
    central_at = struct.unpack('<I', rest[end_at + 16:end_at + 20])[0]
    local = rest[:central_at]
    central = bytearray(rest[central_at:end_at])
    central[42:46] = struct.pack('<I', len(first))
    types_central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0, types_crc,
                                len(types), len(types), len(types_name), 0, 0, 0, 0, 0,
                                0) + types_name
    directory = types_central + bytes(central)
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(directory),
                      len(first) + len(local), 0)
    return first + local + directory + end


def main():
    if os.path.exists(STAMP) and open(STAMP).read() == DIGEST:
        return
    shutil.rmtree(OUT, ignore_errors=True)
    docs, locked, hostile = (os.path.join(OUT, d) for d in ('docs', 'locked', 'hostile'))
    for folder in (docs, locked, hostile):
        os.makedirs(folder)
    with tempfile.TemporaryDirectory() as work:
        Producers(work, docs)
        Odd(docs)
        Locked(work, locked)
        Hostile(docs, hostile)
    open(STAMP, 'w').write(DIGEST)


main()
