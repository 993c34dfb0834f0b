// Quotation of the day on the Today page. Sources are noted per row so the wording can be checked.

export type QuotationRegister = "spiritual" | "poetic" | "motivational";

export interface Quotation {
  text: string;
  who: string;
}

export const QUOTATION_REGISTERS: QuotationRegister[] = ["spiritual", "poetic", "motivational"];

export const QUOTATIONS: Record<QuotationRegister, Quotation[]> = {
  spiritual: [
    // Plato, Apology 38a
    { text: "The unexamined life is not worth living.", who: "Socrates" },
    // Tao Te Ching, ch. 33
    { text: "Knowing others is intelligence; knowing yourself is true wisdom.", who: "Lao Tzu" },
    // Revelations of Divine Love, ch. 27
    { text: "All shall be well, and all shall be well, and all manner of thing shall be well.", who: "Julian of Norwich" },
    // Confessions, I.1
    { text: "Our heart is restless until it rests in you.", who: "Augustine of Hippo" },
    // letter to Joë Bousquet, 1942
    { text: "Attention is the rarest and purest form of generosity.", who: "Simone Weil" },
    // German sermons
    { text: "The eye through which I see God is the same eye through which God sees me.", who: "Meister Eckhart" },
    // Pensées, 139 (Trotter)
    { text: "All the unhappiness of men arises from one single fact, that they cannot stay quietly in their own chamber.", who: "Blaise Pascal" },
    // her bookmark prayer
    { text: "Let nothing disturb you, let nothing frighten you; all things are passing.", who: "Teresa of Ávila" },
    // Psalm 46:10 (KJV)
    { text: "Be still, and know that I am God.", who: "Psalm 46" },
  ],
  poetic: [
    // "The Summer Day"
    { text: "Tell me, what is it you plan to do with your one wild and precious life?", who: "Mary Oliver" },
    // Letters to a Young Poet, 4 (Herter Norton)
    { text: "Be patient toward all that is unsolved in your heart and try to love the questions themselves.", who: "Rainer Maria Rilke" },
    // poem 254
    { text: "“Hope” is the thing with feathers — that perches in the soul.", who: "Emily Dickinson" },
    // Song of Myself, 51
    { text: "Do I contradict myself? Very well then I contradict myself, (I am large, I contain multitudes.)", who: "Walt Whitman" },
    // Little Gidding, V
    { text: "The end of all our exploring will be to arrive where we started and know the place for the first time.", who: "T. S. Eliot" },
    // Campos de Castilla, "Proverbios y cantares" XXIX
    { text: "Traveler, there is no road; the road is made by walking.", who: "Antonio Machado" },
    // Hamlet, I.iii
    { text: "This above all: to thine own self be true.", who: "William Shakespeare" },
    // Endymion, I.1
    { text: "A thing of beauty is a joy for ever.", who: "John Keats" },
  ],
  motivational: [
    // Enchiridion, 5
    { text: "Men are disturbed not by things, but by the views which they take of things.", who: "Epictetus" },
    // Letters to Lucilius, 1 (Gummere)
    { text: "While we are postponing, life speeds by.", who: "Seneca" },
    // Worstward Ho
    { text: "Ever tried. Ever failed. No matter. Try again. Fail again. Fail better.", who: "Samuel Beckett" },
    // I Know Why the Caged Bird Sings
    { text: "There is no greater agony than bearing an untold story inside you.", who: "Maya Angelou" },
    // You Learn by Living
    { text: "You must do the thing you think you cannot do.", who: "Eleanor Roosevelt" },
    // The Writing Life
    { text: "How we spend our days is, of course, how we spend our lives.", who: "Annie Dillard" },
    // Man's Search for Meaning
    { text: "When we are no longer able to change a situation, we are challenged to change ourselves.", who: "Viktor Frankl" },
    // Walden, "Where I Lived, and What I Lived For"
    { text: "I went to the woods because I wished to live deliberately.", who: "Henry David Thoreau" },
  ],
};
