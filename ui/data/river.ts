// The river: quotations from writers of the past, all in the public domain. Translations are
// named where a line is not the author's own English, so each wording can be checked against
// its edition. A verse line break is written " / ".

export interface RiverQuote {
  id: string; // author code, hyphen, two-digit number
  text: string;
  author: string;
  source: string;
  year: number; // negative for BCE
}

const q = (id: string, text: string, author: string, source: string, year: number): RiverQuote => ({
  id,
  text,
  author,
  source,
  year,
});

export const RIVER: readonly RiverQuote[] = [
  // Aesop, tr. Joseph Jacobs (1894): the morals of the fables
  q("ae-01", "Little friends may prove great friends.", "Aesop", "Fables", -600),
  q("ae-02", "It is easy to despise what you cannot get.", "Aesop", "Fables", -600),
  q("ae-03", "Beware lest you lose the substance by grasping at the shadow.", "Aesop", "Fables", -600),
  q("ae-04", "Better beans and bacon in peace than cakes and ale in fear.", "Aesop", "Fables", -600),

  // Confucius, tr. James Legge (1861): II.15, II.17, IV.25
  q("cf-01", "Learning without thought is labour lost; thought without learning is perilous.", "Confucius", "Analects", -500),
  q("cf-02", "When you know a thing, to hold that you know it; and when you do not know a thing, to allow that you do not know it;—this is knowledge.", "Confucius", "Analects", -500),
  q("cf-03", "Virtue is not left to stand alone. He who practises it will have neighbours.", "Confucius", "Analects", -500),

  // Plato, tr. Benjamin Jowett (1871): Apology 42a, Theaetetus 155d, Phaedrus 279b
  q("pl-01", "The hour of departure has arrived, and we go our ways—I to die, and you to live. Which is better God only knows.", "Plato", "Apology", -399),
  q("pl-02", "Wonder is the feeling of a philosopher, and philosophy begins in wonder.", "Plato", "Theaetetus", -369),
  q("pl-03", "Beloved Pan, and all ye other gods who haunt this place, give me beauty in the inward soul; and may the outward and inward man be at one.", "Plato", "Phaedrus", -370),

  // Aristotle: Ethics tr. W. D. Ross (1908), I.7 and II.1; Politics tr. Jowett (1885), I.2
  q("ar-01", "One swallow does not make a summer, nor does one day; and so too one day, or a short time, does not make a man blessed and happy.", "Aristotle", "Nicomachean Ethics", -340),
  q("ar-02", "We become just by doing just acts, temperate by doing temperate acts, brave by doing brave acts.", "Aristotle", "Nicomachean Ethics", -340),
  q("ar-03", "Man is by nature a political animal.", "Aristotle", "Politics", -350),

  // Zhuangzi, tr. Herbert Giles (1889): chapters II and VII
  q("zh-01", "Once upon a time, I, Chuang Tzŭ, dreamt I was a butterfly, fluttering hither and thither, to all intents and purposes a butterfly.", "Zhuangzi", "Zhuangzi", -300),
  q("zh-02", "Now I do not know whether I was then a man dreaming I was a butterfly, or whether I am now a butterfly, dreaming I am a man.", "Zhuangzi", "Zhuangzi", -300),
  q("zh-03", "The perfect man employs his mind as a mirror; it grasps nothing, it refuses nothing, it receives but does not keep.", "Zhuangzi", "Zhuangzi", -300),

  // Seneca, tr. Richard M. Gummere (1917): letters 1, 1, 2, 6
  q("se-01", "Nothing, Lucilius, is ours, except time.", "Seneca", "Moral Letters to Lucilius", 65),
  q("se-02", "While we are postponing, life speeds by.", "Seneca", "Moral Letters to Lucilius", 65),
  q("se-03", "It is not the man who has too little, but the man who craves more, that is poor.", "Seneca", "Moral Letters to Lucilius", 65),
  q("se-04", "I feel, my dear Lucilius, that I am being not only reformed, but transformed.", "Seneca", "Moral Letters to Lucilius", 65),

  // Epictetus, tr. George Long (1877): Discourses III.23; Enchiridion 1 and 5
  q("ep-01", "First say to yourself what you would be; and then do what you have to do.", "Epictetus", "Discourses", 108),
  q("ep-02", "Of things some are in our power, and others are not.", "Epictetus", "Enchiridion", 125),
  q("ep-03", "Men are disturbed not by the things which happen, but by the opinions about the things.", "Epictetus", "Enchiridion", 125),

  // Marcus Aurelius, tr. George Long (1862): IV.3, IV.17, X.16, VII.59
  q("ma-01", "The universe is transformation: life is opinion.", "Marcus Aurelius", "Meditations", 170),
  q("ma-02", "Do not act as if thou wert going to live ten thousand years. Death hangs over thee. While thou livest, while it is in thy power, be good.", "Marcus Aurelius", "Meditations", 170),
  q("ma-03", "No longer talk at all about the kind of man that a good man ought to be, but be such.", "Marcus Aurelius", "Meditations", 170),
  q("ma-04", "Look within. Within is the fountain of good, and it will ever bubble up, if thou wilt ever dig.", "Marcus Aurelius", "Meditations", 170),

  // Augustine, tr. Edward Pusey (1838): I.1, X.27, VIII.7
  q("au-01", "Thou madest us for Thyself, and our heart is restless, until it repose in Thee.", "Augustine of Hippo", "Confessions", 398),
  q("au-02", "Too late loved I Thee, O Thou Beauty of ancient days, yet ever new! too late I loved Thee!", "Augustine of Hippo", "Confessions", 398),
  q("au-03", "Give me chastity and continency, only not yet.", "Augustine of Hippo", "Confessions", 398),

  // Li Bai, tr. Ezra Pound, Cathay (1915)
  q("li-01", "At fourteen I married My Lord you. / I never laughed, being bashful.", "Li Bai", "The River-Merchant's Wife: A Letter", 750),
  q("li-02", "Lowering my head, I looked at the wall. / Called to, a thousand times, I never looked back.", "Li Bai", "The River-Merchant's Wife: A Letter", 750),
  q("li-03", "I desired my dust to be mingled with yours / Forever and forever and forever.", "Li Bai", "The River-Merchant's Wife: A Letter", 750),

  // Dante, tr. Henry Wadsworth Longfellow (1867): Inferno I, III, V; Paradiso XXXIII
  q("dn-01", "Midway upon the journey of our life / I found myself within a forest dark, / For the straightforward pathway had been lost.", "Dante Alighieri", "Inferno", 1320),
  q("dn-02", "All hope abandon, ye who enter in!", "Dante Alighieri", "Inferno", 1320),
  q("dn-03", "There is no greater sorrow / Than to be mindful of the happy time / In misery.", "Dante Alighieri", "Inferno", 1320),
  q("dn-04", "The Love which moves the sun and the other stars.", "Dante Alighieri", "Paradiso", 1320),

  // Julian of Norwich, ed. Grace Warrack (1901): chapters 27, 68, 86
  q("jn-01", "All shall be well, and all shall be well, and all manner of thing shall be well.", "Julian of Norwich", "Revelations of Divine Love", 1395),
  q("jn-02", "He said not: Thou shalt not be tempested, thou shalt not be travailed, thou shalt not be afflicted; but He said: Thou shalt not be overcome.", "Julian of Norwich", "Revelations of Divine Love", 1395),
  q("jn-03", "Love was His meaning.", "Julian of Norwich", "Revelations of Divine Love", 1395),

  // Geoffrey Chaucer
  q("ch-01", "The lyf so short, the craft so long to lerne.", "Geoffrey Chaucer", "The Parliament of Fowls", 1382),
  q("ch-02", "And gladly wolde he lerne, and gladly teche.", "Geoffrey Chaucer", "The Canterbury Tales", 1387),
  q("ch-03", "For thogh we slepe, or wake, or rome, or ryde, / Ay fleeth the tyme; it nyl no man abyde.", "Geoffrey Chaucer", "The Canterbury Tales", 1387),

  // William Shakespeare
  q("ws-01", "There is nothing either good or bad, but thinking makes it so.", "William Shakespeare", "Hamlet", 1623),
  q("ws-02", "This above all: to thine own self be true.", "William Shakespeare", "Hamlet", 1604),
  q("ws-03", "We are such stuff / As dreams are made on, and our little life / Is rounded with a sleep.", "William Shakespeare", "The Tempest", 1611),
  q("ws-04", "The course of true love never did run smooth.", "William Shakespeare", "A Midsummer Night's Dream", 1600),
  q("ws-05", "Love is not love / Which alters when it alteration finds.", "William Shakespeare", "Sonnet 116", 1609),
  q("ws-06", "All the world's a stage, / And all the men and women merely players.", "William Shakespeare", "As You Like It", 1623),

  // Francis Bacon
  q("fb-01", "Some books are to be tasted, others to be swallowed, and some few to be chewed and digested.", "Francis Bacon", "Of Studies", 1625),
  q("fb-02", "Reading maketh a full man; conference a ready man; and writing an exact man.", "Francis Bacon", "Of Studies", 1625),
  q("fb-03", "He that hath wife and children hath given hostages to fortune.", "Francis Bacon", "Of Marriage and Single Life", 1625),

  // John Donne
  q("jd-01", "No man is an island, entire of itself; every man is a piece of the continent, a part of the main.", "John Donne", "Devotions upon Emergent Occasions", 1624),
  q("jd-02", "Never send to know for whom the bell tolls; it tolls for thee.", "John Donne", "Devotions upon Emergent Occasions", 1624),
  q("jd-03", "One short sleep past, we wake eternally, / And death shall be no more; Death, thou shalt die.", "John Donne", "Holy Sonnets", 1633),
  q("jd-04", "For God's sake hold your tongue, and let me love.", "John Donne", "The Canonization", 1633),

  // George Herbert, The Temple
  q("gh-01", "Love bade me welcome: yet my soul drew back, / Guilty of dust and sin.", "George Herbert", "Love (III)", 1633),
  q("gh-02", "You must sit down, says Love, and taste my meat: / So I did sit and eat.", "George Herbert", "Love (III)", 1633),
  q("gh-03", "Church-bells beyond the stars heard, the soul's blood, / The land of spices; something understood.", "George Herbert", "Prayer (I)", 1633),

  // John Milton
  q("jm-01", "The mind is its own place, and in itself / Can make a Heaven of Hell, a Hell of Heaven.", "John Milton", "Paradise Lost", 1667),
  q("jm-02", "Long is the way / And hard, that out of Hell leads up to light.", "John Milton", "Paradise Lost", 1667),
  q("jm-03", "They also serve who only stand and wait.", "John Milton", "Sonnet XIX", 1673),

  // Andrew Marvell
  q("am-01", "Had we but world enough and time, / This coyness, lady, were no crime.", "Andrew Marvell", "To His Coy Mistress", 1681),
  q("am-02", "But at my back I always hear / Time's wingèd chariot hurrying near.", "Andrew Marvell", "To His Coy Mistress", 1681),
  q("am-03", "The grave's a fine and private place, / But none, I think, do there embrace.", "Andrew Marvell", "To His Coy Mistress", 1681),
  q("am-04", "Annihilating all that's made / To a green thought in a green shade.", "Andrew Marvell", "The Garden", 1681),

  // Henry Vaughan, Silex Scintillans
  q("hv-01", "Happy those early days! when I / Shined in my angel-infancy.", "Henry Vaughan", "The Retreat", 1650),
  q("hv-02", "I saw Eternity the other night, / Like a great ring of pure and endless light, / All calm, as it was bright.", "Henry Vaughan", "The World", 1650),
  q("hv-03", "They are all gone into the world of light!", "Henry Vaughan", "They Are All Gone into the World of Light", 1655),

  // Anne Bradstreet
  q("ab-01", "If ever two were one, then surely we.", "Anne Bradstreet", "To My Dear and Loving Husband", 1678),
  q("ab-02", "If we had no winter, the spring would not be so pleasant: if we did not sometimes taste of adversity, prosperity would not be so welcome.", "Anne Bradstreet", "Meditations Divine and Moral", 1664),

  // Thomas Traherne: I.29, III.3
  q("tt-01", "You never enjoy the world aright, till the sea itself floweth in your veins, till you are clothed with the heavens, and crowned with the stars.", "Thomas Traherne", "Centuries of Meditations", 1670),
  q("tt-02", "The corn was orient and immortal wheat, which never should be reaped, nor was ever sown.", "Thomas Traherne", "Centuries of Meditations", 1670),

  // Blaise Pascal, tr. W. F. Trotter (1910): 277, 347, 139
  q("bp-01", "The heart has its reasons, which reason does not know.", "Blaise Pascal", "Pensées", 1670),
  q("bp-02", "Man is but a reed, the most feeble thing in nature; but he is a thinking reed.", "Blaise Pascal", "Pensées", 1670),
  q("bp-03", "All the unhappiness of men arises from one single fact, that they cannot stay quietly in their own chamber.", "Blaise Pascal", "Pensées", 1670),

  // Baruch Spinoza, tr. R. H. M. Elwes (1883): III.43, IV.67, V.42
  q("bs-01", "Hatred is increased by being reciprocated, and can on the other hand be destroyed by love.", "Baruch Spinoza", "Ethics", 1677),
  q("bs-02", "A free man thinks of death least of all things; and his wisdom is a meditation not of death but of life.", "Baruch Spinoza", "Ethics", 1677),
  q("bs-03", "All things excellent are as difficult as they are rare.", "Baruch Spinoza", "Ethics", 1677),

  // Alexander Pope
  q("ap-01", "A little learning is a dangerous thing.", "Alexander Pope", "An Essay on Criticism", 1711),
  q("ap-02", "To err is human, to forgive divine.", "Alexander Pope", "An Essay on Criticism", 1711),
  q("ap-03", "Hope springs eternal in the human breast.", "Alexander Pope", "An Essay on Man", 1734),
  q("ap-04", "The proper study of mankind is man.", "Alexander Pope", "An Essay on Man", 1734),

  // Benjamin Franklin
  q("bf-01", "Early to bed and early to rise, makes a man healthy, wealthy and wise.", "Benjamin Franklin", "Poor Richard's Almanack", 1735),
  q("bf-02", "Well done is better than well said.", "Benjamin Franklin", "Poor Richard's Almanack", 1737),
  q("bf-03", "Lost time is never found again.", "Benjamin Franklin", "Poor Richard's Almanack", 1748),

  // David Hume
  q("dh-01", "Reason is, and ought only to be the slave of the passions.", "David Hume", "A Treatise of Human Nature", 1739),
  q("dh-02", "Custom, then, is the great guide of human life.", "David Hume", "An Enquiry Concerning Human Understanding", 1748),
  q("dh-03", "Beauty in things exists merely in the mind which contemplates them.", "David Hume", "Of the Standard of Taste", 1757),

  // Thomas Gray
  q("tg-01", "Where ignorance is bliss, / 'Tis folly to be wise.", "Thomas Gray", "Ode on a Distant Prospect of Eton College", 1747),
  q("tg-02", "Full many a flower is born to blush unseen, / And waste its sweetness on the desert air.", "Thomas Gray", "Elegy Written in a Country Churchyard", 1751),
  q("tg-03", "The paths of glory lead but to the grave.", "Thomas Gray", "Elegy Written in a Country Churchyard", 1751),

  // Robert Burns
  q("bu-01", "The best laid schemes o' Mice an' Men / Gang aft agley.", "Robert Burns", "To a Mouse", 1786),
  q("bu-02", "O wad some Pow'r the giftie gie us / To see oursels as others see us!", "Robert Burns", "To a Louse", 1786),
  q("bu-03", "O my Luve's like a red, red rose, / That's newly sprung in June.", "Robert Burns", "A Red, Red Rose", 1794),

  // William Blake
  q("wb-01", "The road of excess leads to the palace of wisdom.", "William Blake", "The Marriage of Heaven and Hell", 1790),
  q("wb-02", "Energy is Eternal Delight.", "William Blake", "The Marriage of Heaven and Hell", 1790),
  q("wb-03", "If the doors of perception were cleansed every thing would appear to man as it is, infinite.", "William Blake", "The Marriage of Heaven and Hell", 1790),
  q("wb-04", "To see a World in a Grain of Sand / And a Heaven in a Wild Flower.", "William Blake", "Auguries of Innocence", 1803),

  // William Wordsworth
  q("ww-01", "That best portion of a good man's life, / His little, nameless, unremembered, acts / Of kindness and of love.", "William Wordsworth", "Lines Composed a Few Miles above Tintern Abbey", 1798),
  q("ww-02", "All good poetry is the spontaneous overflow of powerful feelings.", "William Wordsworth", "Preface to Lyrical Ballads", 1800),
  q("ww-03", "The Child is father of the Man.", "William Wordsworth", "My Heart Leaps Up", 1807),
  q("ww-04", "The world is too much with us; late and soon, / Getting and spending, we lay waste our powers.", "William Wordsworth", "The World Is Too Much with Us", 1807),

  // Samuel Taylor Coleridge
  q("sc-01", "Water, water, every where, / Nor any drop to drink.", "Samuel Taylor Coleridge", "The Rime of the Ancient Mariner", 1798),
  q("sc-02", "He prayeth best, who loveth best / All things both great and small.", "Samuel Taylor Coleridge", "The Rime of the Ancient Mariner", 1798),
  q("sc-03", "A sadder and a wiser man, / He rose the morrow morn.", "Samuel Taylor Coleridge", "The Rime of the Ancient Mariner", 1798),

  // Jane Austen
  q("ja-01", "It is a truth universally acknowledged, that a single man in possession of a good fortune, must be in want of a wife.", "Jane Austen", "Pride and Prejudice", 1813),
  q("ja-02", "I declare after all there is no enjoyment like reading!", "Jane Austen", "Pride and Prejudice", 1813),
  q("ja-03", "One half of the world cannot understand the pleasures of the other.", "Jane Austen", "Emma", 1815),
  q("ja-04", "You pierce my soul. I am half agony, half hope.", "Jane Austen", "Persuasion", 1817),

  // Mary Shelley
  q("my-01", "Beware; for I am fearless, and therefore powerful.", "Mary Shelley", "Frankenstein", 1818),
  q("my-02", "I was benevolent and good; misery made me a fiend.", "Mary Shelley", "Frankenstein", 1818),
  q("my-03", "Life, although it may only be an accumulation of anguish, is dear to me, and I will defend it.", "Mary Shelley", "Frankenstein", 1818),

  // Percy Bysshe Shelley
  q("ps-01", "Look on my Works, ye Mighty, and despair!", "Percy Bysshe Shelley", "Ozymandias", 1818),
  q("ps-02", "If Winter comes, can Spring be far behind?", "Percy Bysshe Shelley", "Ode to the West Wind", 1820),
  q("ps-03", "Poets are the unacknowledged legislators of the world.", "Percy Bysshe Shelley", "A Defence of Poetry", 1821),

  // John Keats
  q("jk-01", "I am certain of nothing but of the holiness of the Heart's affections and the truth of Imagination.", "John Keats", "Letter to Benjamin Bailey", 1817),
  q("jk-02", "A thing of beauty is a joy for ever.", "John Keats", "Endymion", 1818),
  q("jk-03", "Beauty is truth, truth beauty,—that is all / Ye know on earth, and all ye need to know.", "John Keats", "Ode on a Grecian Urn", 1820),

  // Ralph Waldo Emerson
  q("re-01", "In the woods, we return to reason and faith.", "Ralph Waldo Emerson", "Nature", 1836),
  q("re-02", "Trust thyself: every heart vibrates to that iron string.", "Ralph Waldo Emerson", "Self-Reliance", 1841),
  q("re-03", "A foolish consistency is the hobgoblin of little minds.", "Ralph Waldo Emerson", "Self-Reliance", 1841),
  q("re-04", "To be great is to be misunderstood.", "Ralph Waldo Emerson", "Self-Reliance", 1841),

  // Henry David Thoreau
  q("ht-01", "The mass of men lead lives of quiet desperation.", "Henry David Thoreau", "Walden", 1854),
  q("ht-02", "I went to the woods because I wished to live deliberately, to front only the essential facts of life.", "Henry David Thoreau", "Walden", 1854),
  q("ht-03", "Simplicity, simplicity, simplicity!", "Henry David Thoreau", "Walden", 1854),
  q("ht-04", "If a man does not keep pace with his companions, perhaps it is because he hears a different drummer.", "Henry David Thoreau", "Walden", 1854),

  // Edgar Allan Poe
  q("po-01", "Deep into that darkness peering, long I stood there wondering, fearing.", "Edgar Allan Poe", "The Raven", 1845),
  q("po-02", "Quoth the Raven \"Nevermore.\"", "Edgar Allan Poe", "The Raven", 1845),
  q("po-03", "All that we see or seem / Is but a dream within a dream.", "Edgar Allan Poe", "A Dream Within a Dream", 1849),

  // Alfred, Lord Tennyson
  q("at-01", "To strive, to seek, to find, and not to yield.", "Alfred, Lord Tennyson", "Ulysses", 1842),
  q("at-02", "'Tis better to have loved and lost / Than never to have loved at all.", "Alfred, Lord Tennyson", "In Memoriam A. H. H.", 1850),
  q("at-03", "Nature, red in tooth and claw.", "Alfred, Lord Tennyson", "In Memoriam A. H. H.", 1850),

  // Elizabeth Barrett Browning
  q("bb-01", "How do I love thee? Let me count the ways.", "Elizabeth Barrett Browning", "Sonnets from the Portuguese", 1850),
  q("bb-02", "Earth's crammed with heaven, / And every common bush afire with God.", "Elizabeth Barrett Browning", "Aurora Leigh", 1856),

  // Robert Browning
  q("rb-01", "Ah, but a man's reach should exceed his grasp, / Or what's a heaven for?", "Robert Browning", "Andrea del Sarto", 1855),
  q("rb-02", "Grow old along with me! / The best is yet to be.", "Robert Browning", "Rabbi Ben Ezra", 1864),

  // Charlotte Brontë
  q("cb-01", "I am no bird; and no net ensnares me: I am a free human being with an independent will.", "Charlotte Brontë", "Jane Eyre", 1847),
  q("cb-02", "I would always rather be happy than dignified.", "Charlotte Brontë", "Jane Eyre", 1847),
  q("cb-03", "Reader, I married him.", "Charlotte Brontë", "Jane Eyre", 1847),

  // Emily Brontë
  q("eb-01", "Whatever our souls are made of, his and mine are the same.", "Emily Brontë", "Wuthering Heights", 1847),
  q("eb-02", "I cannot live without my life! I cannot live without my soul!", "Emily Brontë", "Wuthering Heights", 1847),
  q("eb-03", "No coward soul is mine, / No trembler in the world's storm-troubled sphere.", "Emily Brontë", "No Coward Soul Is Mine", 1850),

  // Charles Dickens
  q("cd-01", "I will honour Christmas in my heart, and try to keep it all the year.", "Charles Dickens", "A Christmas Carol", 1843),
  q("cd-02", "Annual income twenty pounds, annual expenditure nineteen nineteen and six, result happiness.", "Charles Dickens", "David Copperfield", 1850),
  q("cd-03", "It was the best of times, it was the worst of times.", "Charles Dickens", "A Tale of Two Cities", 1859),
  q("cd-04", "Heaven knows we need never be ashamed of our tears, for they are rain upon the blinding dust of earth, overlying our hard hearts.", "Charles Dickens", "Great Expectations", 1861),

  // Herman Melville
  q("hm-01", "Better sleep with a sober cannibal than a drunken Christian.", "Herman Melville", "Moby-Dick", 1851),
  q("hm-02", "It is not down in any map; true places never are.", "Herman Melville", "Moby-Dick", 1851),
  q("hm-03", "I know not all that may be coming, but be it what it will, I'll go to it laughing.", "Herman Melville", "Moby-Dick", 1851),

  // Walt Whitman, the 1892 text of Leaves of Grass
  q("wh-01", "I celebrate myself, and sing myself.", "Walt Whitman", "Song of Myself", 1892),
  q("wh-02", "I exist as I am, that is enough.", "Walt Whitman", "Song of Myself", 1892),
  q("wh-03", "Do I contradict myself? / Very well then I contradict myself, / (I am large, I contain multitudes.)", "Walt Whitman", "Song of Myself", 1892),
  q("wh-04", "I sound my barbaric yawp over the roofs of the world.", "Walt Whitman", "Song of Myself", 1892),

  // Emily Dickinson, Poems (1890, 1891)
  q("ed-01", "Because I could not stop for Death, / He kindly stopped for me.", "Emily Dickinson", "Poems", 1890),
  q("ed-02", "The soul selects her own society, / Then shuts the door.", "Emily Dickinson", "Poems", 1890),
  q("ed-03", "Hope is the thing with feathers / That perches in the soul.", "Emily Dickinson", "Poems, Second Series", 1891),
  q("ed-04", "I'm nobody! Who are you? / Are you nobody, too?", "Emily Dickinson", "Poems, Second Series", 1891),

  // George Eliot
  q("ge-01", "What do we live for, if it is not to make life less difficult to each other?", "George Eliot", "Middlemarch", 1872),
  q("ge-02", "The growing good of the world is partly dependent on unhistoric acts.", "George Eliot", "Middlemarch", 1872),

  // Fyodor Dostoevsky, tr. Constance Garnett (1912, 1914)
  q("dt-01", "Pain and suffering are always inevitable for a large intelligence and a deep heart.", "Fyodor Dostoevsky", "Crime and Punishment", 1866),
  q("dt-02", "Above all, don't lie to yourself.", "Fyodor Dostoevsky", "The Brothers Karamazov", 1880),
  q("dt-03", "Love all God's creation, the whole and every grain of sand in it.", "Fyodor Dostoevsky", "The Brothers Karamazov", 1880),

  // Abraham Lincoln
  q("al-01", "We are not enemies, but friends. We must not be enemies.", "Abraham Lincoln", "First Inaugural Address", 1861),
  q("al-02", "Government of the people, by the people, for the people, shall not perish from the earth.", "Abraham Lincoln", "Gettysburg Address", 1863),
  q("al-03", "With malice toward none, with charity for all.", "Abraham Lincoln", "Second Inaugural Address", 1865),

  // Mark Twain
  q("mt-01", "All right, then, I'll go to hell.", "Mark Twain", "Adventures of Huckleberry Finn", 1884),
  q("mt-02", "Courage is resistance to fear, mastery of fear—not absence of fear.", "Mark Twain", "Pudd'nhead Wilson", 1894),
  q("mt-03", "Let us endeavor so to live that when we come to die even the undertaker will be sorry.", "Mark Twain", "Pudd'nhead Wilson", 1894),

  // Lewis Carroll
  q("lc-01", "Curiouser and curiouser!", "Lewis Carroll", "Alice's Adventures in Wonderland", 1865),
  q("lc-02", "It's no use going back to yesterday, because I was a different person then.", "Lewis Carroll", "Alice's Adventures in Wonderland", 1865),
  q("lc-03", "Why, sometimes I've believed as many as six impossible things before breakfast.", "Lewis Carroll", "Through the Looking-Glass", 1871),

  // Christina Rossetti
  q("cr-01", "Remember me when I am gone away, / Gone far away into the silent land.", "Christina Rossetti", "Remember", 1862),
  q("cr-02", "Better by far you should forget and smile / Than that you should remember and be sad.", "Christina Rossetti", "Remember", 1862),
  q("cr-03", "Who has seen the wind? / Neither I nor you.", "Christina Rossetti", "Sing-Song", 1872),

  // Gerard Manley Hopkins, written 1877, published 1918
  q("gm-01", "The world is charged with the grandeur of God.", "Gerard Manley Hopkins", "God's Grandeur", 1877),
  q("gm-02", "There lives the dearest freshness deep down things.", "Gerard Manley Hopkins", "God's Grandeur", 1877),
  q("gm-03", "Glory be to God for dappled things.", "Gerard Manley Hopkins", "Pied Beauty", 1877),

  // Oscar Wilde
  q("ow-01", "The only way to get rid of a temptation is to yield to it.", "Oscar Wilde", "The Picture of Dorian Gray", 1890),
  q("ow-02", "We are all in the gutter, but some of us are looking at the stars.", "Oscar Wilde", "Lady Windermere's Fan", 1892),
  q("ow-03", "To love oneself is the beginning of a lifelong romance.", "Oscar Wilde", "An Ideal Husband", 1895),

  // W. B. Yeats
  q("wy-01", "I will arise and go now, and go to Innisfree.", "W. B. Yeats", "The Lake Isle of Innisfree", 1890),
  q("wy-02", "Tread softly because you tread on my dreams.", "W. B. Yeats", "He Wishes for the Cloths of Heaven", 1899),
  q("wy-03", "Things fall apart; the centre cannot hold.", "W. B. Yeats", "The Second Coming", 1920),

  // Rabindranath Tagore, in his own English
  q("rt-01", "Where the mind is without fear and the head is held high.", "Rabindranath Tagore", "Gitanjali", 1912),
  q("rt-02", "If you shed tears when you miss the sun, you also miss the stars.", "Rabindranath Tagore", "Stray Birds", 1916),
  q("rt-03", "Let life be beautiful like summer flowers and death like autumn leaves.", "Rabindranath Tagore", "Stray Birds", 1916),

  // Kahlil Gibran
  q("kg-01", "Your children are not your children. They are the sons and daughters of Life's longing for itself.", "Kahlil Gibran", "The Prophet", 1923),
  q("kg-02", "Work is love made visible.", "Kahlil Gibran", "The Prophet", 1923),
  q("kg-03", "The deeper that sorrow carves into your being, the more joy you can contain.", "Kahlil Gibran", "The Prophet", 1923),

  // Robert Frost
  q("rf-01", "Good fences make good neighbors.", "Robert Frost", "Mending Wall", 1914),
  q("rf-02", "Two roads diverged in a wood, and I— / I took the one less traveled by, / And that has made all the difference.", "Robert Frost", "The Road Not Taken", 1916),
  q("rf-03", "Nature's first green is gold, / Her hardest hue to hold.", "Robert Frost", "Nothing Gold Can Stay", 1923),
  q("rf-04", "The woods are lovely, dark and deep, / But I have promises to keep.", "Robert Frost", "Stopping by Woods on a Snowy Evening", 1923),

  // T. S. Eliot
  q("te-01", "I have measured out my life with coffee spoons.", "T. S. Eliot", "The Love Song of J. Alfred Prufrock", 1915),
  q("te-02", "April is the cruellest month, breeding / Lilacs out of the dead land.", "T. S. Eliot", "The Waste Land", 1922),
  q("te-03", "This is the way the world ends / Not with a bang but a whimper.", "T. S. Eliot", "The Hollow Men", 1925),

  // Langston Hughes
  q("lh-01", "I've known rivers ancient as the world and older than the flow of human blood in human veins.", "Langston Hughes", "The Negro Speaks of Rivers", 1921),
  q("lh-02", "My soul has grown deep like the rivers.", "Langston Hughes", "The Negro Speaks of Rivers", 1921),
  q("lh-03", "Hold fast to dreams / For if dreams die / Life is a broken-winged bird / That cannot fly.", "Langston Hughes", "Dreams", 1923),

  // Virginia Woolf
  q("vw-01", "Mrs. Dalloway said she would buy the flowers herself.", "Virginia Woolf", "Mrs Dalloway", 1925),
  q("vw-02", "Life is not a series of gig lamps symmetrically arranged; life is a luminous halo, a semi-transparent envelope surrounding us from the beginning of consciousness to the end.", "Virginia Woolf", "Modern Fiction", 1925),

  // F. Scott Fitzgerald
  q("sf-01", "I was within and without, simultaneously enchanted and repelled by the inexhaustible variety of life.", "F. Scott Fitzgerald", "The Great Gatsby", 1925),
  q("sf-02", "So we beat on, boats against the current, borne back ceaselessly into the past.", "F. Scott Fitzgerald", "The Great Gatsby", 1925),

  // Ernest Hemingway
  q("eh-01", "You can't get away from yourself by moving from one place to another.", "Ernest Hemingway", "The Sun Also Rises", 1926),
  q("eh-02", "Isn't it pretty to think so?", "Ernest Hemingway", "The Sun Also Rises", 1926),
];
